/*
 * Opens a user's company database and turns both failure results, a null pointer and an object
 * that is not connected, into CompanyDatabaseError with different messages.
 */
#include "api/controllers/CompanyDatabase.h"

#include "config/ApriDatabaseDitta.h"

namespace corvan {

std::unique_ptr<Database> OpenCompanyDatabase(std::int32_t utente, const std::string& ditta) {
  auto db = ApriDatabaseDitta(utente, ditta);
  if (!db)
    throw CompanyDatabaseError("Archivio della ditta \"" + ditta + "\" non impostato per l'utente " +
                               std::to_string(utente));
  if (!db->Connected()) throw CompanyDatabaseError("Connessione database non riuscita");
  return db;
}

}  // namespace corvan
