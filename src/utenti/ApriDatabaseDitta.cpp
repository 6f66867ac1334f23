/*
 * Looks up a user's archive path for a company in the service's user directory and opens it as a
 * new Database, both overloads ending in the same helper.
 */
#include "utenti/ApriDatabaseDitta.h"

#include "base/ExePath.h"
#include "base/ServiceSettings.h"
#include "utenti/TQuibIni22.h"
#include "db/archivio/ApriArchivio.h"
#include "db/archivio/PercorsiArchivio.h"

namespace corvan {

namespace {

std::unique_ptr<Database> ApriArchivioDitta(const std::string& archivio) {
  if (archivio.empty()) return nullptr;

  auto db = std::make_unique<Database>();
  // Whether it attached is the caller's to check: each caller words its own
  // failure.
  ApriArchivio(*db, percorsi::FolderOf(archivio), percorsi::FileNameOf(archivio));
  return db;
}

}  // namespace

std::unique_ptr<Database> ApriDatabaseDitta(std::int32_t utente, const std::string& ditta) {
  return ApriArchivioDitta(TQuibIni22::DelServizio().ValoreVeltoUser(utente, ditta, "Archivio", std::string()));
}

std::unique_ptr<Database> ApriDatabaseDitta(std::int32_t utente, const std::string& ditta,
                                            std::string& magazzinoCorrente) {
  // Values come back in the order of the names, with empty text for a missing one.
  const std::vector<std::string> valori =
      TQuibIni22::DelServizio().ValoriVeltoUser(utente, ditta, {"Archivio", "MagazzinoCorrente"}, std::string());
  // Set before the archive is looked at, so the caller gets it even when the result is nullptr.
  magazzinoCorrente = valori[1];
  return ApriArchivioDitta(valori[0]);
}

}  // namespace corvan
