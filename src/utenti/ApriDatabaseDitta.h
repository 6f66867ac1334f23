#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "db/Database.h"

namespace corvan {

// The company database of a user: the user's "Archivio" value for the company
// (through the settings object on the service's parameters file), opened with
// ApriArchivio. nullptr when the user has no archive for the company; otherwise
// a database owned by the caller, attached or not (the caller checks
// Connected()). Errors reading the user directory reach the caller.
std::unique_ptr<Database> ApriDatabaseDitta(std::int32_t utente, const std::string& ditta);
// The same, also giving the user's "MagazzinoCorrente" for the company (empty
// when missing) from the same reading of the user directory.
std::unique_ptr<Database> ApriDatabaseDitta(std::int32_t utente, const std::string& ditta,
                                            std::string& magazzinoCorrente);

}  // namespace corvan
