#pragma once
// How the turns across processes have fared in this process, for the log, the
// metrics and the status page: SharedTurn reports every turn that could
// not use its turns database (taken within the process alone, or refused
// where "TurniCondivisi" says that other processes share the database) and
// every turn that could use it again.
//
// While turns go without their database, one error line a minute says so
// (the first at once); the first turn that has its database again writes one
// line that it is back.
//
// Thread-safe; never throws.

#include <chrono>
#include <cstdint>
#include <string>

namespace corvan::turn_status {

struct Snapshot {
  bool withoutDatabase = false;  // the last turn could not use its turns database
  std::chrono::system_clock::time_point since;  // since when (when senzaDatabase)
  std::string reason;                          // why, as Firebird or this service said it
  std::uint64_t inProcess = 0;    // turns taken within the process alone
  std::uint64_t refused = 0;      // turns refused (several processes share the database)
};

// A turn at `luogo` could not use the turns database for `motivo`; it went on
// within the process (`rifiutato` false) or was refused.
void WithoutDatabase(const std::string& luogo, const std::string& motivo, bool rifiutato) noexcept;
// A turn had its turns database.
void WithDatabase(const std::string& luogo) noexcept;

Snapshot Read();

}  // namespace corvan::turn_status
