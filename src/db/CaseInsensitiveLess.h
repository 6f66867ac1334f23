#pragma once
// Ordering of ASCII names without regard to letter case, usable as a transparent
// comparator: a std::map<std::string, T, CaseInsensitiveLess> is searched with a
// std::string_view without building a string. Column and parameter names of
// Firebird statements are looked up this way.

#include <algorithm>
#include <string_view>

#include "base/Testo.h"

namespace corvan {

struct CaseInsensitiveLess {
  using is_transparent = void;

  bool operator()(std::string_view a, std::string_view b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return UpperAscii(x) < UpperAscii(y); });
  }
};

}  // namespace corvan
