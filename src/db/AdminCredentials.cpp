#include "db/AdminCredentials.h"

#include "base/ExePath.h"
#include "base/IniFile.h"

namespace corvan {

std::string AdminPassword() {
  IniFile ini = IniFile::FromFile(ServiceFolder() / "ParametriCorvanTerm.ini");
  std::string password = ini.ReadString("CONFIG", "PasswordAmministratore");
  // A key left empty counts as missing: no database accepts an empty password.
  return password.empty() ? kDefaultAdminPassword : password;
}

}  // namespace corvan
