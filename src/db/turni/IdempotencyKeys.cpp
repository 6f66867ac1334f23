#include "db/turni/IdempotencyKeys.h"

#include "base/ServiceLog.h"
#include "db/Database.h"
#include "db/DbError.h"
#include "db/Statement.h"
#include "db/Transaction.h"
#include "db/turni/TurniSql.h"

namespace corvan {

namespace {

// The width of CORPO_BREVE (turni_sql::kCreateKeys).
constexpr std::size_t kMassimoCorpoBreve = 8000;

constexpr std::intptr_t kTabellaSconosciuta = 335544580;  // isc_dsql_relation_err
constexpr std::intptr_t kNoDup = 335544349;               // isc_no_dup
constexpr std::intptr_t kUniqueViolation = 335544665;     // isc_unique_key_violation

TpbSet Scrittura() { return {Tpb::write, Tpb::wait, Tpb::read_committed, Tpb::rec_version}; }

// One statement of the table's making in a transaction of its own; false,
// with a log line, when it fails.
bool Crea(Database& db, const char* sql, const char* cosa) {
  try {
    Transaction tr(db, Scrittura());
    tr.Start();
    Statement(db, tr, sql).Execute();
    tr.Commit();
    return true;
  } catch (const DbError& e) {
    ServiceLog().warning(std::string("Idempotency keys ") + cosa + " not created: " + e.what());
    return false;
  }
}

void CreaTabella(Database& db) {
  // Made by another process or thread meanwhile: the statement that found it
  // missing runs again and shows anything else.
  if (!Crea(db, turni_sql::kCreateKeys, "table")) return;
  Crea(db, turni_sql::kCreateKeysIndex, "index");
  ServiceLog().notice("Idempotency keys table created in " + db.ConnectionString());
}

}  // namespace


template <class F>
void IdempotencyKeys::WithTable(F&& lavoro) {
  try {
    lavoro();
  } catch (const DbError& e) {
    if (!e.HasCode(kTabellaSconosciuta)) throw;
    CreaTabella(db_);
    lavoro();
  }
}

namespace {

KeyState LeggiIn(Database& db, Transaction& tr, const std::string& id) {
  KeyState stato;
  Statement st(db, tr, turni_sql::kReadKey);
  st.SetString("ID", id);
  st.ExecuteFirstRow();
  if (st.Eof()) return stato;
  stato.digest = st.AsTrimmed("IMPRONTA");
  if (st.AsTrimmed("STATO") == "F") {
    stato.phase = KeyState::Phase::Finished;
    stato.reply.status = st.AsInteger("STATUS_HTTP");
    stato.reply.reason = st.IsNull("MOTIVO") ? std::string() : st.AsString("MOTIVO");
    stato.reply.contentType = st.IsNull("TIPO_CONTENUTO") ? std::string() : st.AsString("TIPO_CONTENUTO");
    stato.reply.body = !st.IsNull("CORPO_BREVE") ? st.AsString("CORPO_BREVE")
                          : st.IsNull("CORPO")       ? std::string()
                                                     : st.AsString("CORPO");
  } else {
    stato.phase = KeyState::Phase::InProgress;
  }
  return stato;
}

void RegistraIn(Database& db, Transaction& tr, const KeyIdentity& chiave, const std::string& impronta) {
  Statement st(db, tr, turni_sql::kRegisterKey);
  st.SetString("ID", chiave.id);
  st.SetString("CHIAVE", chiave.key);
  st.SetInt32("UTENTE", chiave.user);
  st.SetString("ROTTA", chiave.route);
  st.SetString("IMPRONTA", impronta);
  try {
    st.Execute();
  } catch (const DbError& e) {
    // Only the holder of the key's turn records it, after reading no row:
    // a duplicate here means that reading is wrong, never a case to go on.
    if (e.HasCode(kNoDup) || e.HasCode(kUniqueViolation))
      throw DbError("The idempotency key was recorded by another request meanwhile", e.Codes());
    throw;
  }
}

// False when the key is there already.
bool ProvaARegistrare(Database& db, Transaction& tr, const KeyIdentity& chiave, const std::string& impronta) {
  Statement st(db, tr, turni_sql::kRegisterKey);
  st.SetString("ID", chiave.id);
  st.SetString("CHIAVE", chiave.key);
  st.SetInt32("UTENTE", chiave.user);
  st.SetString("ROTTA", chiave.route);
  st.SetString("IMPRONTA", impronta);
  try {
    st.Execute();
    return true;
  } catch (const DbError& e) {
    if (e.HasCode(kNoDup) || e.HasCode(kUniqueViolation)) return false;
    throw;
  }
}

void ConcludiIn(Database& db, Transaction& tr, const std::string& id, const RecordedReply& risposta) {
  Statement st(db, tr, turni_sql::kFinishKey);
  st.SetString("ID", id);
  st.SetInt32("STATUS_HTTP", risposta.status);
  st.SetString("MOTIVO", risposta.reason);
  st.SetString("TIPO_CONTENUTO", risposta.contentType);
  const bool breve = risposta.body.size() <= kMassimoCorpoBreve;
  if (breve) {
    st.SetString("CORPO_BREVE", risposta.body);
    st.SetNull("CORPO");
  } else {
    st.SetNull("CORPO_BREVE");
    st.SetString("CORPO", risposta.body);
  }
  st.Execute();
  if (st.RowsAffected() != 1) throw DbError("The idempotency key's row is gone: its reply was not stored");
}

}  // namespace

KeyState IdempotencyKeys::Read(const std::string& id) {
  KeyState stato;
  WithTable([&] {
    Transaction tr(db_, {Tpb::read, Tpb::read_committed, Tpb::rec_version});
    tr.Start();
    stato = LeggiIn(db_, tr, id);
    tr.Commit();
  });
  return stato;
}

void IdempotencyKeys::Record(const KeyIdentity& chiave, const std::string& impronta) {
  WithTable([&] {
    Transaction tr(db_, Scrittura());
    tr.Start();
    RegistraIn(db_, tr, chiave, impronta);
    tr.Commit();
  });
}

KeyState IdempotencyKeys::ReadOrRecord(const KeyIdentity& chiave, const std::string& impronta) {
  KeyState stato;
  WithTable([&] {
    Transaction tr(db_, Scrittura());
    tr.Start();
    // A new key, the usual case, in one statement; a known one is refused
    // by the primary key at once (it is committed: only the holder of the
    // key's turn writes it) and then read.
    if (!ProvaARegistrare(db_, tr, chiave, impronta)) stato = LeggiIn(db_, tr, chiave.id);
    tr.Commit();
  });
  return stato;
}

void IdempotencyKeys::Finish(const std::string& id, const RecordedReply& risposta) {
  WithTable([&] {
    Transaction tr(db_, Scrittura());
    tr.Start();
    ConcludiIn(db_, tr, id, risposta);
    tr.Commit();
  });
}

void IdempotencyKeys::Concludi(const std::string& id, const RecordedReply& risposta, Transaction& tr) {
  WithTable([&] { ConcludiIn(db_, tr, id, risposta); });
}



void IdempotencyKeys::Forget(const std::string& id) {
  WithTable([&] {
    Transaction tr(db_, Scrittura());
    tr.Start();
    Statement st(db_, tr, turni_sql::kForgetKey);
    st.SetString("ID", id);
    st.Execute();
    tr.Commit();
  });
}

std::uint64_t IdempotencyKeys::Prune(int ore, int quante) {
  std::uint64_t tolte = 0;
  WithTable([&] {
    Transaction tr(db_, Scrittura());
    tr.Start();
    Statement st(db_, tr, turni_sql::kPruneKeys);
    st.SetInt32("ORE", ore);
    st.SetInt32("QUANTE", quante);
    st.Execute();
    tolte = st.RowsAffected();
    tr.Commit();
  });
  return tolte;
}

}  // namespace corvan
