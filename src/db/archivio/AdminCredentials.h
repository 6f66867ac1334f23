#pragma once
// Every attachment of the service is made as the database administrator. The
// password is a setting: key "PasswordAmministratore" of section "CONFIG" of
// "ParametriCorvanTerm.ini" in the executable's folder (read afresh on each
// call), default "plumbwise". It is never logged or shown.

#include <string>

namespace corvan {

inline constexpr const char* kAdminUser = "SYSDBA";
inline constexpr const char* kDefaultAdminPassword = "plumbwise";

std::string AdminPassword();

}  // namespace corvan
