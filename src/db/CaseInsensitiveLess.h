#pragma once
// Ordering of ASCII names without regard to letter case, usable as a transparent
// comparator: a std::map<std::string, T, CaseInsensitiveLess> is searched with a
// std::string_view without building a string. Column and parameter names of
// Firebird statements are looked up this way.

#include <algorithm>
#include <string_view>

namespace corvan {

struct CaseInsensitiveLess {
  using is_transparent = void;

  static char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

  bool operator()(std::string_view a, std::string_view b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return Upper(x) < Upper(y); });
  }
};

}  // namespace corvan
