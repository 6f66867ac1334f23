#pragma once
// SQL written with named parameters (a colon and the name, ":CODICE"), turned
// into the positional form ("?") that fbclient prepares. A name may occur several
// times; each occurrence becomes its own "?" and a value set by name goes to all
// of them. Colons inside string literals ('...', q'{...}'), quoted identifiers
// ("...") and comments (-- and /* */) are left alone, and so is a colon that no
// name follows. Names compare without regard to letter case.
// Plain value type; Parse is a pure function.

#include <string>
#include <string_view>
#include <vector>

namespace corvan {

struct NamedSql {
  std::string positional;          // the text with each parameter replaced by "?"
  std::vector<std::string> names;  // the name of each "?", in order, upper-cased

  static NamedSql Parse(std::string_view sql);
};

}  // namespace corvan
