#pragma once
// Statements that compare typed texts with columns cast each text to a length
// that holds it whole, so that a text longer than its column matches nothing
// instead of failing the statement. Both the client and the server reserve a
// cast parameter's whole length in their message buffers (four bytes a
// character on a UTF8 attachment) and clear and copy them on every execute:
// at 8191 characters that was most of the server's work for a login. Texts that
// fit the short length take it; only longer ones take the long length.

#include <initializer_list>
#include <string>
#include <string_view>

namespace corvan {

inline constexpr int kShortTextCast = 80;
inline constexpr int kLongTextCast = 8191;

// kShortTextCast when every text fits it in bytes (and so in characters, in
// any character set), kLongTextCast otherwise.
int TextCastLength(std::initializer_list<std::string_view> texts);

// True when `text` has at most kLongTextCast characters (UTF-8), so that the
// long cast holds it. A longer text equals no column the cast is compared with.
bool FitsTextCast(std::string_view text);

// `sql` with every "{L}" replaced by `length`.
std::string WithTextCastLength(std::string_view sql, int length);

}  // namespace corvan
