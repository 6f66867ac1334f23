#include "db/turni/SharedTurn.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "base/ServiceSettings.h"
#include "base/ServiceLog.h"
#include "db/DbError.h"
#include "db/turni/TurnStatus.h"

namespace corvan {

namespace {

// Locations already reported as keeping turns within the process. Bounded:
// past the bound a location is reported again, which only repeats a line.
void AvvisaUnaVolta(const TurnPlace& luogo, const std::string& perChi) {
  static std::mutex lock;
  static std::set<std::string> avvisati;
  constexpr std::size_t kMassimo = 256;
  {
    std::lock_guard guard(lock);
    if (avvisati.count(perChi)) return;
    if (avvisati.size() < kMassimo) avvisati.insert(perChi);
  }
  ServiceLog().warning(luogo.reason);
}

}  // namespace

SharedTurn& SharedTurn::operator=(SharedTurn&& altro) noexcept {
  if (this != &altro) {
    Release();
    inProcess_ = std::move(altro.inProcess_);
    database_ = std::move(altro.database_);
  }
  return *this;
}

bool SharedTurn::Concludi() noexcept {
  const bool confermato = database_.Concludi();
  inProcess_.Release();
  return confermato;
}

SharedTurn SharedTurn::Take(KeyedLock& blocco, const std::string& chiave, const TurnPlace& luogo,
                                      std::chrono::milliseconds attesa) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point inizio = Clock::now();
  // A key no turns database could hold is the caller's fault, not the
  // database's: refused as before, never taken within the process.
  if (chiave.empty() || chiave.size() > kMaxTurnKeyLength)
    throw DbError("A turn key must have 1 to " + std::to_string(kMaxTurnKeyLength) + " bytes");
  SharedTurn turno;
  turno.inProcess_ = blocco.Lock(chiave, attesa);
  if (!turno.inProcess_) return SharedTurn();
  if (luogo.ProcessOnly()) {
    if (luogo.shared) {
      turn_status::WithoutDatabase(luogo.company, luogo.reason, true);
      throw DbError(kTurnsUnavailable);
    }
    AvvisaUnaVolta(luogo, luogo.company);
    return turno;
  }
  const auto resto = std::chrono::duration_cast<std::chrono::seconds>(attesa - (Clock::now() - inizio)).count();
  const int secondi = static_cast<int>(std::clamp<long long>(resto, 1, 32767));
  try {
    turno.database_ = TurnDatabase::Take(luogo, chiave, secondi);
  } catch (const DbError& e) {
    turn_status::WithoutDatabase(luogo.connection, e.what(), luogo.shared);
    if (luogo.shared) throw DbError(kTurnsUnavailable);
    return turno;  // the memory lock alone
  }
  turn_status::WithDatabase(luogo.connection);
  if (!turno.database_) return SharedTurn();  // the memory lock goes with `turno`
  return turno;
}

SharedTurn SharedTurn::ForDatabase(KeyedLock& blocco, const std::string& chiave, const Database& ditta,
                                           std::chrono::milliseconds attesa) {
  const ServiceSettings parametri = ServiceSettings::Read();
  TurnPlace luogo = TurnPlace::For(ditta, parametri.Text("DatabaseTurni"));
  luogo.shared = parametri.Integer("TurniCondivisi", 0) == 1;
  return Take(blocco, chiave, luogo, attesa);
}

}  // namespace corvan
