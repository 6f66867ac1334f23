#pragma once
// Splits an archive path ("Archivio" of a user's company) into the folder, with
// its final delimiter, and the file name, as ApriArchivio takes them. Both "\"
// and "/" delimit; a path without one is a bare file name.

#include <string>
#include <utility>

namespace corvan {

inline std::pair<std::string, std::string> DividiPercorsoArchivio(const std::string& percorso) {
  const auto slash = percorso.find_last_of("\\/");
  if (slash == std::string::npos) return {std::string(), percorso};
  return {percorso.substr(0, slash + 1), percorso.substr(slash + 1)};
}

}  // namespace corvan
