#include "db/archivio/TTabXAccess.h"

#include "db/Database.h"
#include "db/DbError.h"
#include "db/Statement.h"
#include "db/Transaction.h"
#include "db/Transazioni.h"

namespace corvan {
namespace {

constexpr const char* kSqlLettura = R"(SELECT
  TESTO
FROM
  TABX
WHERE
  NOME=:NOME
  AND
  COALESCE(UTENTE,0)=:UTENTE)";

}  // namespace

TTabXAccess::TTabXAccess() = default;

// The statement goes before the internal transaction it may run in. The
// internal transaction has only read; it is committed on the way out, as the
// management system's reader does, and a failure there changes nothing.
TTabXAccess::~TTabXAccess() {
  FSQLRead.reset();
  if (FTransazioneInterna && FTransazioneInterna->InTransaction()) {
    try {
      FTransazioneInterna->Commit();
    } catch (...) {
    }
  }
  FTransazioneInterna.reset();
}

void TTabXAccess::SetDatabase(Database* database) {
  if (database == FDatabase) return;
  // A statement and an internal transaction belong to the old attachment: both
  // are made again on the new one at the next read.
  FSQLRead.reset();
  FTransazioneInterna.reset();
  FDatabase = database;
}

void TTabXAccess::SetTransaction(Transaction* transaction) {
  FTransaction = transaction;
  if (FSQLRead && FTransaction) FSQLRead->SetTransaction(*FTransaction);
}

std::string TTabXAccess::LeggiParametro(const std::string& Nome, bool FlagUtente) {
  if (!FDatabase) throw DbError("TTabXAccess: database non impostato");
  Transaction* transaction = FTransaction;
  if (!transaction) {
    if (!FTransazioneInterna) FTransazioneInterna = TransazioneConcorrente(*FDatabase);
    transaction = FTransazioneInterna.get();
  }
  if (!FSQLRead) {
    FSQLRead = std::make_unique<Statement>(*FDatabase, *transaction, kSqlLettura);
  } else if (&FSQLRead->GetTransaction() != transaction) {
    FSQLRead->SetTransaction(*transaction);
  }

  FSQLRead->Close();
  FSQLRead->SetString("NOME", Nome);
  FSQLRead->SetInt32("UTENTE", FlagUtente ? FUtente : 0);
  // The first row alone: in one exchange with the server when the name
  // matches once, as it mostly does.
  FSQLRead->ExecuteFirstRow();
  std::string testo = FSQLRead->Eof() ? std::string() : FSQLRead->AsString("TESTO");
  FSQLRead->Close();
  return testo;
}

}  // namespace corvan
