#include "db/TurnoDatabase.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <set>
#include <thread>

#include "base/ServiceLog.h"
#include "db/Database.h"
#include "db/DbError.h"
#include "db/IdentitaDatabase.h"
#include "db/Statement.h"
#include "db/Transaction.h"

namespace corvan {

namespace {

constexpr const char* kCreaTabella = R"(
CREATE TABLE TURNI (
  CHIAVE VARCHAR(1000) CHARACTER SET UTF8 NOT NULL,
  PRESO INTEGER DEFAULT 0 NOT NULL,
  CONSTRAINT PK_TURNI PRIMARY KEY (CHIAVE)))";

constexpr const char* kEsisteTabella = R"(
SELECT COUNT(*) AS N
FROM RDB$RELATIONS
WHERE RDB$RELATION_NAME = 'TURNI')";

constexpr const char* kInserisci = R"(
INSERT INTO TURNI (CHIAVE)
VALUES (:CHIAVE))";

// Must touch exactly the key's row: the row lock is the turn.
constexpr const char* kPrendi = R"(
UPDATE TURNI
SET PRESO = PRESO + 1
WHERE CHIAVE = :CHIAVE)";

// Pages large enough for an index on a 1000-character UTF8 key.
constexpr int kDimensionePagina = 16384;
constexpr int kTentativiApertura = 5;
constexpr std::intptr_t kLockTimeout = 335544510;      // isc_lock_timeout
constexpr std::intptr_t kNoDup = 335544349;            // isc_no_dup
constexpr std::intptr_t kUniqueViolation = 335544665;  // isc_unique_key_violation

// Turns databases whose table is known to exist, so the check runs once per
// process. Bounded: past the bound the check simply runs again.
std::mutex gProntiLock;
std::set<std::string>& Pronti() {
  static std::set<std::string> pronti;
  return pronti;
}
constexpr std::size_t kMassimoPronti = 256;

bool TabellaEsiste(Database& db) {
  Transaction tr(db, {Tpb::read, Tpb::read_committed, Tpb::rec_version});
  tr.Start();
  Statement st(db, tr, kEsisteTabella);
  st.Execute();
  return st.AsInteger("N") > 0;
}

void PreparaTabella(Database& db, const std::string& connessione) {
  {
    std::lock_guard lock(gProntiLock);
    if (Pronti().count(connessione)) return;
  }
  if (!TabellaEsiste(db)) {
    try {
      Transaction tr(db, {Tpb::write, Tpb::wait, Tpb::read_committed, Tpb::rec_version});
      tr.Start();
      Statement st(db, tr, kCreaTabella);
      st.Execute();
      tr.Commit();
      ServiceLog().notice("Turns table created in " + connessione);
    } catch (const DbError&) {
      // Another process or thread made it first; anything else shows below.
      if (!TabellaEsiste(db)) throw;
    }
  }
  std::lock_guard lock(gProntiLock);
  if (Pronti().size() < kMassimoPronti) Pronti().insert(connessione);
}

// Attaches to the turns database, making it when it does not exist yet. Two
// makers at once: one creates, the other's create fails and its next attach
// finds the new database.
std::unique_ptr<Database> Apri(const LuogoTurni& luogo) {
  auto db = std::make_unique<Database>(luogo.connessione);
  db->SetParams(luogo.params);
  // A request may hold two turns here at once (its Idempotency-Key's and its
  // operation's), each on an attachment of its own: twice the bound keeps them
  // all without attaching anew.
  db->SetPoolShare(2);
  for (int tentativo = 1;; ++tentativo) {
    try {
      db->Attach();
      break;
    } catch (const DbError&) {
      if (tentativo == kTentativiApertura) throw;
    }
    try {
      db->SetSqlDialect(3);
      db->Create(kDimensionePagina);
      ServiceLog().notice("Turns database created: " + luogo.connessione);
      break;
    } catch (const DbError&) {
      // Being made by another one this moment: give it time, then attach.
      std::this_thread::sleep_for(std::chrono::milliseconds(50 * tentativo));
    }
  }
  PreparaTabella(*db, luogo.connessione);
  return db;
}

void InserisciChiave(Database& db, const std::string& chiave, int attesaSecondi) {
  Transaction tr(db, {Tpb::write, Tpb::wait, Tpb::read_committed, Tpb::rec_version});
  tr.SetLockTimeout(attesaSecondi);
  tr.Start();
  Statement st(db, tr, kInserisci);
  st.SetString("CHIAVE", chiave);
  try {
    st.Execute();
    tr.Commit();
  } catch (const DbError& e) {
    // Inserted by another one meanwhile: the row is there, which is all we need.
    if (!e.HasCode(kNoDup) && !e.HasCode(kUniqueViolation)) throw;
  }
}

}  // namespace

std::unique_ptr<Database> ApriDatabaseTurni(const LuogoTurni& luogo) {
  if (luogo.SoloNelProcesso()) throw DbError("No turns database: " + luogo.motivo);
  return Apri(luogo);
}

LuogoTurni LuogoTurni::Per(const Database& ditta, std::string_view databaseTurni) {
  LuogoTurni luogo;
  luogo.params = ditta.Params();
  luogo.ditta = ditta.ConnectionString();
  if (!databaseTurni.empty()) {
    luogo.connessione = std::string(databaseTurni);
    return luogo;
  }
  const Parti parti = DividiConnessione(ditta.ConnectionString());
  const auto barra = parti.percorso.find_last_of("/\\");
  if (barra == std::string::npos) {
    luogo.motivo =
        "The company database is named by an alias, which has no folder for the turns database: set DatabaseTurni "
        "in ParametriCorvanTerm.ini; until then turns stay within this process";
    return luogo;
  }
  luogo.connessione = parti.server + parti.percorso.substr(0, barra + 1) + kFileTurni;
  return luogo;
}

TurnoDatabase::TurnoDatabase() = default;
TurnoDatabase::~TurnoDatabase() { Release(); }
TurnoDatabase::TurnoDatabase(TurnoDatabase&& altro) noexcept
    : db_(std::move(altro.db_)), tr_(std::move(altro.tr_)) {}
TurnoDatabase& TurnoDatabase::operator=(TurnoDatabase&& altro) noexcept {
  if (this != &altro) {
    Release();
    db_ = std::move(altro.db_);
    tr_ = std::move(altro.tr_);
  }
  return *this;
}

void TurnoDatabase::Release() noexcept {
  if (tr_) {
    try {
      if (tr_->InTransaction()) tr_->Rollback();
    } catch (const std::exception& e) {
      ServiceLog().warning(std::string("Turn release: rollback failed: ") + e.what());
    }
    tr_.reset();
  }
  db_.reset();
}

TurnoDatabase TurnoDatabase::Prendi(const LuogoTurni& luogo, const std::string& chiave, int attesaSecondi) {
  if (luogo.SoloNelProcesso()) throw DbError("No turns database: " + luogo.motivo);
  if (chiave.empty() || chiave.size() > kLunghezzaMassimaChiave)
    throw DbError("A turn key must have 1 to " + std::to_string(kLunghezzaMassimaChiave) + " bytes");
  TurnoDatabase turno;
  turno.db_ = Apri(luogo);
  for (int giro = 0; giro < 2; ++giro) {
    turno.tr_ = std::make_unique<Transaction>(*turno.db_,
                                              TpbSet{Tpb::write, Tpb::wait, Tpb::read_committed, Tpb::rec_version});
    turno.tr_->SetLockTimeout(attesaSecondi);
    turno.tr_->Start();
    std::uint64_t righe = 0;
    {
      Statement st(*turno.db_, *turno.tr_, kPrendi);
      st.SetString("CHIAVE", chiave);
      try {
        st.Execute();
      } catch (const DbError& e) {
        if (e.IsLockConflict() || e.HasCode(kLockTimeout)) return TurnoDatabase();
        throw;
      }
      righe = st.RowsAffected();
    }
    if (righe == 1) return turno;
    // No row for the key yet: add it once, committed, then update it.
    turno.tr_->Rollback();
    turno.tr_.reset();
    if (giro == 0) InserisciChiave(*turno.db_, chiave, attesaSecondi);
  }
  throw DbError("The turn row of a key could not be taken");
}

}  // namespace corvan
