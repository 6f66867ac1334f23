#include "db/archivio/MappaPercorsiWindows.h"

#include <cstddef>

namespace corvan {

namespace {

bool Delimitatore(char c) { return c == '\\' || c == '/'; }

char Minuscola(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// True when `percorso` begins with `prefisso` and the prefix ends at a
// delimiter: the path stops there, a delimiter follows, or the prefix itself
// ends with one ("C:\").
bool IniziaCon(std::string_view percorso, std::string_view prefisso) {
  if (prefisso.empty() || percorso.size() < prefisso.size()) return false;
  for (std::size_t i = 0; i < prefisso.size(); ++i) {
    const char a = percorso[i], b = prefisso[i];
    if (Delimitatore(a) && Delimitatore(b)) continue;
    if (Minuscola(a) != Minuscola(b)) return false;
  }
  return percorso.size() == prefisso.size() || Delimitatore(prefisso.back()) ||
         Delimitatore(percorso[prefisso.size()]);
}

// True when a segment of `percorso`, split at "\" and "/", is "..".
bool HaSegmentoPadre(std::string_view percorso) {
  std::size_t inizio = 0;
  for (std::size_t i = 0; i <= percorso.size(); ++i) {
    if (i < percorso.size() && !Delimitatore(percorso[i])) continue;
    if (percorso.substr(inizio, i - inizio) == "..") return true;
    inizio = i + 1;
  }
  return false;
}

}  // namespace

TabellaPercorsi LeggiPercorsiWindows(const IniFile& ini) {
  TabellaPercorsi tabella;
  for (const std::string& chiave : ini.Keys(kSezionePercorsi)) {
    std::string locale = ini.ReadString(kSezionePercorsi, chiave);
    if (chiave.empty() || locale.empty()) continue;
    tabella.push_back({chiave, std::move(locale)});
  }
  return tabella;
}

std::optional<std::string> MappaPercorsiWindows(std::string_view percorso, const TabellaPercorsi& tabella) {
  if (HaSegmentoPadre(percorso)) return std::nullopt;
  const PrefissoPercorso* scelto = nullptr;
  for (const PrefissoPercorso& p : tabella)
    if ((!scelto || p.windows.size() > scelto->windows.size()) && !p.locale.empty() &&
        IniziaCon(percorso, p.windows))
      scelto = &p;
  if (!scelto) return std::string(percorso);

  std::string_view resto = percorso.substr(scelto->windows.size());
  while (!resto.empty() && Delimitatore(resto.front())) resto.remove_prefix(1);
  std::string mappato = scelto->locale;
  if (!resto.empty()) {
    while (mappato.size() > 1 && mappato.back() == '/') mappato.pop_back();
    if (mappato.back() != '/') mappato += '/';
    for (char c : resto) mappato += c == '\\' ? '/' : c;
  }
  // The local folder comes from the settings file; it is held to the same rule.
  if (HaSegmentoPadre(mappato)) return std::nullopt;
  return mappato;
}

}  // namespace corvan
