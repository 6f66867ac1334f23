#include "config/ApriDatabaseDitta.h"

#include "base/ExePath.h"
#include "base/ParametriServizio.h"
#include "config/PercorsoArchivio.h"
#include "config/TQuibIni22.h"
#include "db/ApriArchivio.h"

namespace corvan {

std::unique_ptr<Database> ApriDatabaseDitta(std::int32_t utente, const std::string& ditta) {
  std::string archivio;
  {
    archivio = TQuibIni22::DelServizio().ValoreVeltoUser(utente, ditta, "Archivio", std::string());
  }
  if (archivio.empty()) return nullptr;

  const auto [cartella, file] = DividiPercorsoArchivio(archivio);
  auto db = std::make_unique<Database>();
  // Whether it attached is the caller's to check: each caller words its own
  // failure.
  ApriArchivio(*db, cartella, file);
  return db;
}

}  // namespace corvan
