/*
 * Keeps one process-wide record of whether turns reach their database, and logs the changes.
 * WithoutDatabase and WithDatabase update it under one mutex, whichever database the turn was for,
 * and write to the log only after letting the mutex go. Read copies the record out under the same
 * mutex.
 */
#include "db/turni/TurnStatus.h"

#include <mutex>

#include "base/ServiceLog.h"

namespace corvan::turn_status {

namespace {

constexpr auto kOgniRiga = std::chrono::minutes(1);

struct Stato {
  std::mutex lock;
  Snapshot dati;
  bool rigaScritta = false;
  std::chrono::steady_clock::time_point ultimaRiga;
};

Stato& Processo() {
  static Stato stato;
  return stato;
}

}  // namespace

void WithoutDatabase(const std::string& luogo, const std::string& motivo, bool rifiutato) noexcept {
  try {
    Stato& s = Processo();
    const auto adesso = std::chrono::steady_clock::now();
    bool scrivi = false;
    {
      std::lock_guard guard(s.lock);
      // Only the first failure of a run sets the start time; later ones leave it alone.
      if (!s.dati.withoutDatabase) s.dati.since = std::chrono::system_clock::now();
      s.dati.withoutDatabase = true;
      s.dati.reason = motivo;
      ++(rifiutato ? s.dati.refused : s.dati.inProcess);
      // A failure 59 seconds after the last line is counted but not logged; at 60 seconds it is
      // logged.
      if (!s.rigaScritta || adesso - s.ultimaRiga >= kOgniRiga) {
        s.rigaScritta = true;
        s.ultimaRiga = adesso;
        scrivi = true;
      }
    }
    if (scrivi)
      ServiceLog().error("The turns database " + luogo + " cannot be used: " + motivo +
                         (rifiutato ? "; operations that need a turn fail, since TurniCondivisi says that other "
                                      "service processes share it"
                                    : "; turns hold within this process only (this line comes again every "
                                      "minute while it lasts)"));
  } catch (...) {
  }
}

void WithDatabase(const std::string& luogo) noexcept {
  try {
    Stato& s = Processo();
    {
      std::lock_guard guard(s.lock);
      if (!s.dati.withoutDatabase) return;
      s.dati.withoutDatabase = false;
      s.dati.reason.clear();
      // Lets the next failure be logged at once, even within the same minute.
      s.rigaScritta = false;
    }
    ServiceLog().notice("The turns database " + luogo + " is in use again");
  } catch (...) {
  }
}

Snapshot Read() {
  Stato& s = Processo();
  std::lock_guard guard(s.lock);
  return s.dati;
}

}  // namespace corvan::turn_status
