#pragma once
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "db/Database.h"

namespace corvan {

// The company database of a user cannot be opened.
class CompanyDatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The user's company database, attached, for the routes whose database
// failures reach the web layer: throws CompanyDatabaseError when the user has
// no archive for the company or it cannot be attached.
std::unique_ptr<Database> OpenCompanyDatabase(std::int32_t utente, const std::string& ditta);

}  // namespace corvan
