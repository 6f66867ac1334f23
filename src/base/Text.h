#pragma once
// Small text rules shared by every layer: trimming, ASCII upper case, cutting
// UTF-8 text to a number of characters, and reading a whole number with the
// caller's choice of what a text that is not one means.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace corvan {

// `s` without leading and trailing blanks and tabs (and carriage returns when
// `conCr` is set: lines read from files ended by CR LF).
std::string_view Trim(std::string_view s, bool conCr = false);

// The letters a to z in upper case; every other byte, UTF-8 included, unchanged.
char UpperAscii(char c);
std::string UpperAscii(std::string_view s);

// The first `n` characters (not bytes) of UTF-8 text; a character is never cut.
std::string FirstCharactersUtf8(std::string_view text, std::size_t n);

// What of outside text is kept when it goes into a message.
enum class TextRule {
  // Control characters (below 0x20, and 0x7F) become "?"; UTF-8 stays, and
  // the length counts characters.
  NoControls,
  // Every byte outside printable ASCII (0x20 to 0x7E) becomes "?"; the length
  // counts bytes.
  PrintableAsciiOnly,
};

// Text from outside (a request, a header) fit to stand inside a reply or a
// log line: cleaned as `regola` says and cut to `massimo` characters.
std::string TextForMessage(std::string_view testo, TextRule regola, std::size_t massimo);

// A whole number written in decimal: an optional sign ("+" or "-") and digits.
// Blanks around it count only with `IntegerRule::...` that allow them below.
std::optional<std::int64_t> ParseInteger(std::string_view testo);

// What a text that is not a whole 32-bit number means, as each caller's rule
// says.
enum class IntegerRule {
  ZeroIfNotNumber,    // 0 (empty text too)
  ErrorIfNotNumber,  // NotAnInteger (empty text too)
};

// The text is not a whole number; the message names the text, so it is meant
// for values of settings and the database, never for request bodies.
class NotAnInteger : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Blanks and tabs around the number are dropped first.
std::int32_t ReadInteger(std::string_view testo, IntegerRule regola);

}  // namespace corvan
