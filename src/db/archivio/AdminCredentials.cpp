#include "db/archivio/AdminCredentials.h"

#include "base/ServiceSettings.h"

namespace corvan {

std::string AdminPassword() {
  std::string password = ServiceSettings::Read().Text("PasswordAmministratore");
  // A key left empty counts as missing: no database accepts an empty password.
  return password.empty() ? kDefaultAdminPassword : password;
}

}  // namespace corvan
