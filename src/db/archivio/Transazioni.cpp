/*
 * Starts transactions for callers, who receive ownership of them already running, and answers two
 * small queries in transactions of its own. The ready-made kinds differ only in the codes they
 * pass to NuovaTransazione. The queries leave any transaction the caller has open untouched.
 */
#include "db/archivio/Transazioni.h"

#include "db/DbError.h"
#include "db/Statement.h"
#include "db/archivio/ArchivioSql.h"

namespace corvan {
namespace {

// A generator name goes into the statement's text, so only a plain identifier
// is accepted: a letter, then letters, digits, "_" or "$".
bool IsPlainIdentifier(const std::string& name) {
  // Must precede front(), which is undefined on an empty string.
  if (name.empty()) return false;
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (!letter(name.front())) return false;
  for (char c : name) {
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '_' && c != '$') return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<Transaction> NuovaTransazione(Database& db, const TpbSet& codes) {
  auto transaction = std::make_unique<Transaction>(db);
  // Parameters take effect at the start, so they go in before Start().
  AggiungiParametriTransazione(*transaction, codes);
  transaction->Start();
  return transaction;
}

std::unique_ptr<Transaction> TransazioneConcorrente(Database& db) {
  return NuovaTransazione(db, {Tpb::concurrency, Tpb::nowait});
}

std::unique_ptr<Transaction> TransazioneLetturaCommit(Database& db) {
  return NuovaTransazione(db, {Tpb::read_committed, Tpb::rec_version});
}

std::unique_ptr<Transaction> TransazioneSolaLettura(Database& db) {
  return NuovaTransazione(db, {Tpb::concurrency, Tpb::nowait, Tpb::read});
}

void AggiungiParametriTransazione(Transaction& transaction, const TpbSet& codes) {
  transaction.AddParams(codes);
}

// GEN_ID works outside transaction control: a value drawn stays consumed even after a rollback. An
// increment of 0 reads the current value without advancing it.
std::int64_t LeggiGeneratore(const std::string& name, Database& db, std::int64_t increment) {
  if (!IsPlainIdentifier(name)) throw DbError("Nome di generatore non valido: \"" + name + "\"");
  std::unique_ptr<Transaction> transaction = NuovaTransazione(db);
  std::int64_t value = 0;
  {
    // The inner block destroys the statement before its transaction commits.
    Statement st(db, *transaction,
                 archivio_sql::kGeneratoreTesta + name + "," + std::to_string(increment) +
                     archivio_sql::kGeneratoreCoda);
    st.Execute();
    value = st.AsInt64("VALORE");
  }
  // Committed here rather than on destruction, so that a failure is reported.
  transaction->Commit();
  return value;
}

// The comparison is exact, and Firebird stores unquoted names in upper case: "tabx" does not find
// TABX.
bool EsisteTabella(Database& db, const std::string& name) {
  std::unique_ptr<Transaction> transaction = TransazioneLetturaCommit(db);
  Statement st(db, *transaction, archivio_sql::kEsisteTabella);
  st.SetString("NOME", name);
  st.Execute();
  return !st.Eof();
}

}  // namespace corvan
