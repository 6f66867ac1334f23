#pragma once
// Windows-1252, the code page in which the management system's text columns of
// character set NONE hold their bytes. The service works in UTF-8; these two
// conversions sit where such columns are read and written.
// Pure functions; thread-safe.

#include <string>
#include <string_view>

namespace corvan {

// Every byte becomes its character. The five bytes the code page leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) become U+0081... as Windows maps them,
// so they survive a round trip.
std::string Cp1252ToUtf8(std::string_view bytes);

// Every character outside the code page, and every malformed UTF-8 byte,
// becomes "?".
std::string Utf8ToCp1252(std::string_view text);

}  // namespace corvan
