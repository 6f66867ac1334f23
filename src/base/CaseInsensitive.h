#pragma once
// Names compared without regard to letter case: section and key names of INI
// files, media types, paths, Firebird column and parameter names. Only the
// ASCII letters A to Z and a to z are folded; every other byte compares as is,
// so a name in UTF-8 or any code page never matches a different spelling by
// accident.

#include <algorithm>
#include <string_view>

#include "base/Text.h"

namespace corvan {

// Same length and the same bytes once ASCII letters are folded.
inline bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return UpperAscii(x) == UpperAscii(y); });
}

// Ordering with ASCII letters folded, as a transparent comparator: a
// std::map<std::string, T, CaseInsensitiveLess> is searched with a
// std::string_view without building a string. Two names are equivalent under
// it exactly when EqualsNoCase holds.
struct CaseInsensitiveLess {
  using is_transparent = void;

  bool operator()(std::string_view a, std::string_view b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return UpperAscii(x) < UpperAscii(y); });
  }
};

}  // namespace corvan
