/*
 * Builds the messages by joining fixed text with the decimal id, and works on note text byte by
 * byte without any shared state.
 */
#include "agents/fastddt/TestiDDT.h"

namespace corvan {

std::string DDTNonTrovato(std::int32_t idDDT) {
  return "Il DDT ID " + std::to_string(idDDT) + " non è stato trovato";
}

std::string DDTDiAltroCliente(std::int32_t idDDT) {
  return "Il DDT ID " + std::to_string(idDDT) + " è intestato a un cliente diverso da quello dell'ordine";
}

std::string DDTGiaScaricato(std::int32_t idDDT) {
  return "Il DDT ID " + std::to_string(idDDT) + " è già stato scaricato";
}

std::optional<std::string> ValoreTag(std::string_view note, std::string_view apertura) {
  const std::size_t inizio = note.find(apertura);
  if (inizio == std::string_view::npos) return std::nullopt;
  const std::size_t valore = inizio + apertura.size();
  // Searching from `valore` keeps an earlier ">" from ending the value: "<A=" in "x><A=12>" gives
  // 5 and 7, hence "12".
  const std::size_t fine = note.find('>', valore);
  if (fine == std::string_view::npos) return std::nullopt;
  return std::string(note.substr(valore, fine - valore));
}

std::string ConAccentoAcuto(std::string_view testo) {
  std::string risultato;
  // Only a lower bound, since each apostrophe becomes two bytes.
  risultato.reserve(testo.size());
  for (char c : testo) {
    if (c == '\'')
      risultato += "\xC2\xB4";  // U+00B4 in UTF-8
    else
      risultato += c;
  }
  return risultato;
}

}  // namespace corvan
