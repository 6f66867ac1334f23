/*
 * Picks a cast length by byte size, checks whether a text fits the long one, and writes the chosen
 * number into the SQL. The functions share no state.
 */
#include "db/TextCast.h"

namespace corvan {

int TextCastLength(std::initializer_list<std::string_view> texts) {
  for (std::string_view text : texts)
    if (text.size() > static_cast<std::size_t>(kShortTextCast)) return kLongTextCast;
  return kShortTextCast;
}

bool FitsTextCast(std::string_view text) {
  // Characters never outnumber bytes, so up to 8191 bytes need no counting.
  if (text.size() <= static_cast<std::size_t>(kLongTextCast)) return true;
  // Four bytes a character at most, even for bytes that are no UTF-8.
  if (text.size() > 4 * static_cast<std::size_t>(kLongTextCast)) return false;
  std::size_t characters = 0;
  // Bytes of the form 10xxxxxx continue a character and are skipped: C3 A8 counts once.
  for (unsigned char byte : text)
    if ((byte & 0xC0) != 0x80 && ++characters > static_cast<std::size_t>(kLongTextCast)) return false;
  return true;
}

std::string WithTextCastLength(std::string_view sql, int length) {
  constexpr std::string_view kMarker = "{L}";
  const std::string number = std::to_string(length);
  std::string out;
  out.reserve(sql.size() + 8);
  std::size_t from = 0;
  for (std::size_t at = sql.find(kMarker); at != std::string_view::npos; at = sql.find(kMarker, from)) {
    out.append(sql, from, at - from);
    out += number;
    from = at + kMarker.size();
  }
  out.append(sql, from);
  return out;
}

}  // namespace corvan
