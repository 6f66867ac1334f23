/*
 * Trims, upper-cases and shortens text, and converts it to integers. LeggiIntero() chains the
 * helpers: Trim() drops outer blanks, ComeIntero() parses strictly into 64 bits, then the range
 * and the caller's rule decide the result. Nothing here keeps state between calls.
 */
#include "base/Testo.h"

#include <charconv>
#include <limits>

namespace corvan {

std::string_view Trim(std::string_view s, bool conCr) {
  const auto blank = [conCr](char c) { return c == ' ' || c == '\t' || (conCr && c == '\r'); };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  // The result still points into the caller's buffer, which must outlive it.
  return s;
}

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string UpperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = UpperAscii(c);
  return out;
}

std::string PrimiCaratteriUtf8(std::string_view text, std::size_t n) {
  std::size_t pos = 0;
  for (std::size_t count = 0; count < n && pos < text.size(); ++count) {
    // For "èa" and n = 1, pos passes the lead byte, then its continuation byte, so two bytes are
    // kept.
    ++pos;
    // Continuation bytes belong to the character just started.
    while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) ++pos;
  }
  return std::string(text.substr(0, pos));
}

std::optional<std::int64_t> ComeIntero(std::string_view testo) {
  if (!testo.empty() && testo.front() == '+') {
    testo.remove_prefix(1);
    // from_chars accepts a minus sign itself, so without this check "+-5" would read as -5.
    if (!testo.empty() && testo.front() == '-') return std::nullopt;
  }
  if (testo.empty()) return std::nullopt;
  std::int64_t valore = 0;
  const auto [fine, errore] = std::from_chars(testo.data(), testo.data() + testo.size(), valore);
  if (errore != std::errc() || fine != testo.data() + testo.size()) return std::nullopt;
  return valore;
}

std::int32_t LeggiIntero(std::string_view testo, RegolaIntero regola) {
  const std::optional<std::int64_t> valore = ComeIntero(Trim(testo));
  // 2147483648 parses in 64 bits but fails here, so it is treated like text that is not a number.
  if (valore && *valore >= std::numeric_limits<std::int32_t>::min() &&
      *valore <= std::numeric_limits<std::int32_t>::max())
    return static_cast<std::int32_t>(*valore);
  if (regola == RegolaIntero::ZeroSeNonNumero) return 0;
  throw NotAnInteger("\"" + std::string(testo) + "\" non è un numero intero valido");
}

}  // namespace corvan
