#pragma once
// The turn callers take before work that must run one at a time per key
// across every service process on a database: first the in-process lock of
// the key (so the requests of one process queue in memory, not on the
// server), then the key's turn in the turns database (TurnDatabase). Taken
// before the work's own transaction starts and released after that
// transaction's commit or rollback, so the next holder sees the work done.
//
// Where the company database has no turns database (TurnPlace without one),
// the guard holds the in-process lock alone; the first such guard for a
// location writes the reason to the log once, the others say nothing.
//
// A turns database that cannot be used (not reached, not a database, a
// symbolic link, another database in its place) never stops the work: the
// guard holds the in-process lock alone, as above, and StatoTurni logs it
// once a minute and counts it. Unless the location says that other service
// processes share the database (TurnPlace::condivisi, the setting
// "TurniCondivisi"): a lock of this process alone would not hold them off,
// so the guard is refused with kTurnsUnavailable, and so it is where there
// is no turns database at all.
//
// Waits are bounded: the memory lock at most `attesa`, the database turn the
// rest of it (at least one second). An empty guard means the time ran out and
// nothing is held.
//
// The KeyedLock must outlive the guard. A guard is used by one thread;
// taking guards is thread-safe.

#include <chrono>
#include <string>

#include "base/KeyedLock.h"
#include "db/turni/TurnDatabase.h"

namespace corvan {

// The message of a refused guard, for the terminal; the log says why.
inline constexpr const char* kTurnsUnavailable =
    "Database dei turni non utilizzabile: operazione non eseguita, avvisare l'amministratore";

class SharedTurn {
 public:
  SharedTurn() = default;
  SharedTurn(SharedTurn&&) noexcept = default;
  SharedTurn& operator=(SharedTurn&&) noexcept;
  SharedTurn(const SharedTurn&) = delete;
  SharedTurn& operator=(const SharedTurn&) = delete;
  ~SharedTurn() { Release(); }

  // Throws DbError (kTurnsUnavailable) when the turns database cannot be
  // used and `luogo` is shared by other processes, the memory lock then given
  // back; and DbError for an empty key or one longer than
  // kMaxTurnKeyLength, before anything is taken.
  static SharedTurn Take(KeyedLock& blocco, const std::string& chiave, const TurnPlace& luogo,
                               std::chrono::milliseconds attesa);

  // The turn of `chiave` for work on the company database `ditta`: in the
  // turns database the setting "DatabaseTurni" names, or else the one beside
  // `ditta` (TurnPlace::Per); shared when the setting "TurniCondivisi" is 1.
  static SharedTurn ForDatabase(KeyedLock& blocco, const std::string& chiave, const Database& ditta,
                                    std::chrono::milliseconds attesa);

  explicit operator bool() const { return static_cast<bool>(inProcess_); }
  // True when only the in-process lock is held (no turns database).
  bool ProcessOnly() const { return inProcess_ && !database_; }
  // The turns database's attachment of the held turn (TurnDatabase::Db);
  // nullptr when only the memory lock is held.
  Database* TurnsDatabase() const { return database_.Db(); }
  // The turn's transaction in the turns database (TurnDatabase::Transazione);
  // nullptr when only the memory lock is held.
  Transaction* TransazioneTurni() const { return database_.Transazione(); }
  // The database turn first, then the memory lock. Never throws.
  void Release() noexcept { Concludi(); }
  // The same, telling whether the turn's transaction committed
  // (TurnDatabase::Finish).
  bool Concludi() noexcept;

 private:
  KeyedLock::Guard inProcess_;
  TurnDatabase database_;
};

}  // namespace corvan
