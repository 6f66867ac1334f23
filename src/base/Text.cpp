/*
 * Normalises text, parses integers and prepares outside text for messages. ReadInteger() builds on
 * Trim() and ParseInteger(), while TextForMessage() cleans bytes and, for UTF-8, leaves the cut to
 * FirstCharactersUtf8(). The functions share no state.
 */
#include "base/Text.h"

#include <charconv>
#include <limits>

namespace corvan {

std::string_view Trim(std::string_view s, bool conCr) {
  const auto blank = [conCr](char c) { return c == ' ' || c == '\t' || (conCr && c == '\r'); };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string UpperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = UpperAscii(c);
  return out;
}

std::string FirstCharactersUtf8(std::string_view text, std::size_t n) {
  std::size_t pos = 0;
  for (std::size_t count = 0; count < n && pos < text.size(); ++count) {
    ++pos;
    // Continuation bytes belong to the character just started.
    while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) ++pos;
  }
  // When the text has fewer than n characters, pos stops at its end and the whole text is
  // returned.
  return std::string(text.substr(0, pos));
}

std::optional<std::int64_t> ParseInteger(std::string_view testo) {
  if (!testo.empty() && testo.front() == '+') {
    testo.remove_prefix(1);
    if (!testo.empty() && testo.front() == '-') return std::nullopt;
  }
  if (testo.empty()) return std::nullopt;
  std::int64_t valore = 0;
  const auto [fine, errore] = std::from_chars(testo.data(), testo.data() + testo.size(), valore);
  // Parsing must consume everything: "12a" stops at the letter and is refused, as is a value
  // beyond 64 bits.
  if (errore != std::errc() || fine != testo.data() + testo.size()) return std::nullopt;
  return valore;
}

std::int32_t ReadInteger(std::string_view testo, IntegerRule regola) {
  const std::optional<std::int64_t> valore = ParseInteger(Trim(testo));
  if (valore && *valore >= std::numeric_limits<std::int32_t>::min() &&
      *valore <= std::numeric_limits<std::int32_t>::max())
    return static_cast<std::int32_t>(*valore);
  if (regola == IntegerRule::ZeroIfNotNumber) return 0;
  // The message quotes the text as received, before trimming, so stray blanks remain visible.
  throw NotAnInteger("\"" + std::string(testo) + "\" non è un numero intero valido");
}

std::string TextForMessage(std::string_view testo, TextRule regola, std::size_t massimo) {
  if (regola == TextRule::PrintableAsciiOnly) {
    // Cutting by bytes first is harmless here, since any split UTF-8 sequence turns into question
    // marks anyway.
    std::string pulito(testo.substr(0, massimo));
    for (char& c : pulito)
      if (c < 0x20 || c > 0x7E) c = '?';
    return pulito;
  }
  std::string pulito(testo);
  for (char& c : pulito) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) c = '?';
  }
  // Each replacement swaps one byte for one byte, so cleaning before the cut leaves the character
  // count unchanged.
  return FirstCharactersUtf8(pulito, massimo);
}

}  // namespace corvan
