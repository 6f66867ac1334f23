#include "db/turni/TurnDatabase.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <algorithm>
#include <map>
#include <mutex>
#include <random>
#include <string_view>
#include <thread>

#include "base/ServiceLog.h"
#include "db/Database.h"
#include "db/DbError.h"
#include "db/turni/DatabaseIdentity.h"
#include "db/Statement.h"
#include "db/Transaction.h"
#include "db/turni/TurniSql.h"

namespace corvan {

namespace {

// The ROWS of turni_sql::kSweepTurns: a sweep that saw fewer reached the end.
constexpr std::int32_t kRighePerSpazzata = 500;
constexpr auto kOgniSpazzata = std::chrono::minutes(10);

// Pages large enough for an index on a 1000-character UTF8 key.
constexpr int kDimensionePagina = 16384;
constexpr int kTentativiApertura = 5;
constexpr std::intptr_t kLockTimeout = 335544510;      // isc_lock_timeout
constexpr std::intptr_t kNoDup = 335544349;            // isc_no_dup
constexpr std::intptr_t kUniqueViolation = 335544665;  // isc_unique_key_violation
constexpr std::intptr_t kApertura = 335544734;         // isc_io_open_err: the file could not be opened
constexpr std::intptr_t kTabellaIgnota = 335544580;    // isc_dsql_relation_err: "Table unknown"
constexpr std::intptr_t kErroreGenerico = 335544382;   // isc_random

using Orologio = std::chrono::steady_clock;

// What this process knows of each turns database: that its table exists
// (checked once, and again whenever it turns out to be missing) and when its
// next sweep is due. Bounded: past the bound the check simply runs again.
std::mutex gNotiLock;
std::map<std::string, Orologio::time_point>& Noti() {
  static std::map<std::string, Orologio::time_point> noti;
  return noti;
}
constexpr std::size_t kMassimoNoti = 256;

// Turns databases that could not be opened, and why: tried again once the
// pause is over, not by every turn meanwhile (an attach to a server that does
// not answer waits for the connect time-out). Bounded like the one above.
struct NonApribile {
  Orologio::time_point fino;
  std::string motivo;
};
std::map<std::string, NonApribile>& NonApribili() {
  static std::map<std::string, NonApribile> non;
  return non;
}
constexpr auto kPausaDopoErrore = std::chrono::seconds(10);

void Dimentica(const std::string& connessione) {
  std::lock_guard lock(gNotiLock);
  Noti().erase(connessione);
}

std::int64_t Conta(Database& db, const char* sql) {
  Transaction tr(db, {Tpb::read, Tpb::read_committed, Tpb::rec_version});
  tr.Start();
  Statement st(db, tr, sql);
  st.Execute();
  return st.AsInteger("N");
}

// Makes the table when it is missing, once the database is known to be a
// turns database at all. The first sweep is due at once.
void PreparaTabella(Database& db, const std::string& connessione, bool sempre) {
  {
    std::lock_guard lock(gNotiLock);
    if (!sempre && Noti().count(connessione)) return;
  }
  if (Conta(db, turni_sql::kOtherTables) > 0)
    throw DbError("The turns database " + connessione +
                  " holds tables other than the service's own: it is another database, never used for turns");
  if (Conta(db, turni_sql::kTurnsExist) == 0) {
    try {
      Transaction tr(db, {Tpb::write, Tpb::wait, Tpb::read_committed, Tpb::rec_version});
      tr.Start();
      Statement st(db, tr, turni_sql::kCreateTurns);
      st.Execute();
      tr.Commit();
      ServiceLog().notice("Turns table created in " + connessione);
    } catch (const DbError&) {
      // Another process or thread made it first; anything else shows below.
      if (Conta(db, turni_sql::kTurnsExist) == 0) throw;
    }
  }
  std::lock_guard lock(gNotiLock);
  if (Noti().size() < kMassimoNoti || Noti().count(connessione)) Noti()[connessione] = Orologio::now();
}

// A path of this machine that is a symbolic link is never opened as the turns
// database: the link could lead the table into any database the server can
// write. Paths on another machine, and aliases, cannot be looked at from here.
void RifiutaCollegamento(const std::string& connessione) {
  if (ServerMachine(connessione) != "local") return;
  const std::string percorso = SplitConnection(connessione).path;
  if (percorso.find('/') == std::string::npos) return;
  struct stat info {};
  if (::lstat(percorso.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
    throw DbError("The turns database " + connessione + " is a symbolic link: never used for turns");
}

// Attaches to the turns database, making it when it does not exist yet. Two
// makers at once: one creates, the other's create fails and its next attach
// finds the new database. A file that is there but is not a database fails
// at once, without a try to make one.
std::unique_ptr<Database> Apri(const TurnPlace& luogo) {
  RifiutaCollegamento(luogo.connection);
  auto db = std::make_unique<Database>(luogo.connection);
  db->SetParams(luogo.params);
  // A request may hold two turns here at once (its Idempotency-Key's and its
  // operation's), each on an attachment of its own: twice the bound keeps them
  // all without attaching anew.
  db->SetPoolShare(2);
  bool creato = false, fattoDaAltri = false;
  for (int tentativo = 1;; ++tentativo) {
    try {
      db->Attach();
      break;
    } catch (const DbError& e) {
      if (tentativo == kTentativiApertura || !(e.HasCode(kApertura) || fattoDaAltri)) throw;
      if (!e.HasCode(kApertura)) {
        // Still being made by the other one.
        std::this_thread::sleep_for(std::chrono::milliseconds(50 * tentativo));
        continue;
      }
    }
    try {
      db->SetSqlDialect(3);
      db->Create(kDimensionePagina);
      creato = true;
      ServiceLog().notice("Turns database created: " + luogo.connection);
      break;
    } catch (const DbError&) {
      // Being made by another one this moment: give it time, then attach.
      fattoDaAltri = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50 * tentativo));
    }
  }
  PreparaTabella(*db, luogo.connection, creato);
  return db;
}

// One sweep when one is due: rows nobody holds go. Never throws (the turn does
// not depend on it); a full batch makes the next one due at once.
void SpazzaSeDovuto(Database& db, const std::string& connessione) {
  const auto adesso = Orologio::now();
  {
    std::lock_guard lock(gNotiLock);
    auto it = Noti().find(connessione);
    if (it == Noti().end() || it->second > adesso) return;
    it->second = adesso + kOgniSpazzata;
  }
  std::int32_t viste = 0;
  try {
    Transaction tr(db, {Tpb::write, Tpb::nowait, Tpb::read_committed, Tpb::rec_version});
    tr.Start();
    Statement st(db, tr, turni_sql::kSweepTurns);
    st.Execute();
    viste = st.AsInteger("VISTE");
    st.Close();
    tr.Commit();
  } catch (const DbError& e) {
    ServiceLog().warning("Turns database " + connessione + ": sweep failed: " + e.what());
    return;
  }
  if (viste < kRighePerSpazzata) return;
  std::lock_guard lock(gNotiLock);
  auto it = Noti().find(connessione);
  if (it != Noti().end()) it->second = adesso;
}

// Adds the key's row, committed, without waiting: when another one is adding
// it this moment (or it is there), the caller's next update finds it.
void Inserisci(Database& db, const std::string& chiave) {
  Transaction tr(db, {Tpb::write, Tpb::nowait, Tpb::read_committed, Tpb::rec_version});
  tr.Start();
  Statement st(db, tr, turni_sql::kInsertTurn);
  st.SetString("CHIAVE", chiave);
  try {
    st.Execute();
    st.Close();
    tr.Commit();
  } catch (const DbError& e) {
    if (!e.HasCode(kNoDup) && !e.HasCode(kUniqueViolation) && !e.IsLockConflict()) throw;
  }
}

// The row waited for was removed when its holder ended: Firebird 3 reports it
// with a general code and this text of its own.
// isc_no_cur_rec: what an update in a read-committed transaction can meet
// instead of a conflict when the row it waited for was deleted and committed
// meanwhile (seen when a holder's release and a waiter's update cross).
constexpr int kNessunaRigaCorrente = 335544348;

bool RigaTolta(const DbError& e) {
  if (e.HasCode(kNessunaRigaCorrente)) return true;
  return e.Code() == kErroreGenerico && std::string_view(e.what()).find("erased record") != std::string_view::npos;
}

// A short pause before trying again, never in step with the other one.
void Pausa(int giro) {
  thread_local std::mt19937 caso{std::random_device{}()};
  std::this_thread::sleep_for(
      std::chrono::milliseconds(std::uniform_int_distribution<int>(1, std::min(2 + 3 * giro, 50))(caso)));
}

}  // namespace

std::unique_ptr<Database> OpenTurnsDatabase(const TurnPlace& luogo) {
  if (luogo.ProcessOnly()) throw DbError("No turns database: " + luogo.reason);
  return Apri(luogo);
}

TurnPlace TurnPlace::For(const Database& ditta, std::string_view databaseTurni) {
  TurnPlace luogo;
  luogo.params = ditta.Params();
  luogo.company = ditta.ConnectionString();
  if (!databaseTurni.empty()) {
    luogo.connection = std::string(databaseTurni);
    return luogo;
  }
  const ConnectionParts parti = SplitConnection(ditta.ConnectionString());
  const auto barra = parti.path.find_last_of("/\\");
  if (barra == std::string::npos) {
    luogo.reason =
        "The company database is named by an alias, which has no folder for the turns database: set DatabaseTurni "
        "in ParametriCorvanTerm.ini; until then turns stay within this process";
    return luogo;
  }
  luogo.connection = parti.server + parti.path.substr(0, barra + 1) + kTurnsFile;
  return luogo;
}

TurnDatabase::TurnDatabase() = default;
TurnDatabase::~TurnDatabase() { Release(); }
TurnDatabase::TurnDatabase(TurnDatabase&& altro) noexcept
    : db_(std::move(altro.db_)), tr_(std::move(altro.tr_)), key_(std::move(altro.key_)) {}
TurnDatabase& TurnDatabase::operator=(TurnDatabase&& altro) noexcept {
  if (this != &altro) {
    Release();
    db_ = std::move(altro.db_);
    tr_ = std::move(altro.tr_);
    key_ = std::move(altro.key_);
  }
  return *this;
}

bool TurnDatabase::Concludi() noexcept {
  bool confermato = false;
  if (tr_) {
    // The row goes with the turn: removed and committed by the holder itself,
    // which ends the turn as a rollback would. Should that fail, the rollback
    // ends it and the row stays for a sweep.
    try {
      if (tr_->InTransaction()) {
        Statement st(*db_, *tr_, turni_sql::kRemoveTurn);
        st.SetString("CHIAVE", key_);
        st.Execute();
        st.Close();
        tr_->Commit();
        confermato = true;
      }
    } catch (const std::exception& e) {
      ServiceLog().warning(std::string("Turn release: the row stays for the next sweep: ") + e.what());
    }
    tr_.reset();  // rolled back if still active; a failure of that is logged
  }
  db_.reset();
  key_.clear();
  return confermato;
}

TurnDatabase TurnDatabase::Take(const TurnPlace& luogo, const std::string& chiave, int attesaSecondi) {
  if (luogo.ProcessOnly()) throw DbError("No turns database: " + luogo.reason);
  if (chiave.empty() || chiave.size() > kMaxTurnKeyLength)
    throw DbError("A turn key must have 1 to " + std::to_string(kMaxTurnKeyLength) + " bytes");
  const auto scadenza = Orologio::now() + std::chrono::seconds(attesaSecondi);
  TurnDatabase turno;
  {
    std::lock_guard lock(gNotiLock);
    auto it = NonApribili().find(luogo.connection);
    if (it != NonApribili().end() && it->second.fino > Orologio::now()) throw DbError(it->second.motivo);
  }
  try {
    turno.db_ = Apri(luogo);
  } catch (const DbError& e) {
    std::lock_guard lock(gNotiLock);
    if (NonApribili().size() < kMassimoNoti || NonApribili().count(luogo.connection))
      NonApribili()[luogo.connection] = NonApribile{Orologio::now() + kPausaDopoErrore, e.what()};
    throw;
  }
  {
    std::lock_guard lock(gNotiLock);
    NonApribili().erase(luogo.connection);
  }
  SpazzaSeDovuto(*turno.db_, luogo.connection);
  // A key's row lives as long as its turn, so it is seldom there when a turn
  // begins: added first (a row another holder has is left as it is), then
  // updated, which spares the update that would find no row and its
  // rollback. A missing table shows in the update below, which makes it again.
  try {
    Inserisci(*turno.db_, chiave);
  } catch (const DbError& e) {
    if (!e.HasCode(kTabellaIgnota)) throw;
  }
  bool rifatta = false;
  long long resto = attesaSecondi;  // the lock time-out of the next update, in whole seconds
  for (int giro = 0;; ++giro) {
    turno.tr_ = std::make_unique<Transaction>(*turno.db_,
                                              TpbSet{Tpb::write, Tpb::wait, Tpb::read_committed, Tpb::rec_version});
    turno.tr_->SetLockTimeout(static_cast<int>(std::clamp<long long>(resto, 1, 32767)));
    turno.tr_->Start();
    std::uint64_t righe = 0;
    try {
      Statement st(*turno.db_, *turno.tr_, turni_sql::kTakeTurn);
      st.SetString("CHIAVE", chiave);
      st.Execute();
      righe = st.RowsAffected();
    } catch (const DbError& e) {
      turno.tr_.reset();  // rolled back
      if (e.HasCode(kLockTimeout)) return TurnDatabase();
      if (e.IsLockConflict() || RigaTolta(e)) {
        // The wait ran out (Firebird says so as a conflict), or the row
        // changed under it (its holder removed it on release, or a sweep
        // did): try again while whole seconds are left.
        resto = std::chrono::floor<std::chrono::seconds>(scadenza - Orologio::now()).count();
        if (resto < 1) return TurnDatabase();
        Pausa(giro);
        continue;
      }
      // The table went (the database made anew, or the table dropped): made
      // again, once per turn.
      if (e.HasCode(kTabellaIgnota) && !rifatta) {
        rifatta = true;
        Dimentica(luogo.connection);
        ServiceLog().warning("The turns table of " + luogo.connection + " is missing: made again");
        PreparaTabella(*turno.db_, luogo.connection, true);
        continue;
      }
      throw;
    }
    if (righe == 1) {
      turno.key_ = chiave;
      return turno;
    }
    // No row for the key: add it, committed, then update it. Again only while
    // there is time (the row went once more: taken and released meanwhile).
    turno.tr_.reset();
    if (giro > 0 && Orologio::now() >= scadenza) return TurnDatabase();
    if (giro > 0) Pausa(giro);
    Inserisci(*turno.db_, chiave);
    resto = std::max<long long>(1, std::chrono::ceil<std::chrono::seconds>(scadenza - Orologio::now()).count());
  }
}

}  // namespace corvan
