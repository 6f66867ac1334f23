#pragma once
// Failures of the user directory and the current-user component that the
// service words itself ("Utente 7 non trovato", "Password errata", the
// parameters file or the directory not reachable). what() is the text the
// terminal is shown, exactly. Database errors keep their own type (DbError).

#include <stdexcept>
#include <string>

namespace corvan {

class UserDirectoryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace corvan
