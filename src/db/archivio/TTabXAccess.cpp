#include "db/archivio/TTabXAccess.h"

#include "db/Database.h"
#include "db/DbError.h"
#include "db/Statement.h"
#include "db/Transaction.h"
#include "db/archivio/ArchivioSql.h"
#include "db/archivio/Transazioni.h"

namespace corvan {
namespace {

// One column per name: the TESTO of the first row of that name and user, as
// the one-name read finds it (the same condition, so the same plan and order).
std::string SqlLetturaMolti(std::size_t n) {
  std::string sql = archivio_sql::kLetturaMoltiTesta;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string k = std::to_string(i);
    sql += (i == 0 ? "\n  " : ",\n  ");
    sql += archivio_sql::kLetturaMoltiNome + k + archivio_sql::kLetturaMoltiUtente + k +
           archivio_sql::kLetturaMoltiAlias + k;
  }
  sql += archivio_sql::kLetturaMoltiCoda;
  return sql;
}

}  // namespace

TTabXAccess::TTabXAccess() = default;

// The statement goes before the internal transaction it may run in. The
// internal transaction has only read; it is committed on the way out, as the
// management system's reader does, and a failure there changes nothing.
TTabXAccess::~TTabXAccess() {
  FSQLRead.reset();
  FSQLReadMolti.reset();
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
  FSQLReadMolti.reset();
  FTransazioneInterna.reset();
  FDatabase = database;
}

void TTabXAccess::SetTransaction(Transaction* transaction) {
  FTransaction = transaction;
  if (FSQLRead && FTransaction) FSQLRead->SetTransaction(*FTransaction);
  if (FSQLReadMolti && FTransaction) FSQLReadMolti->SetTransaction(*FTransaction);
}

std::vector<std::string> TTabXAccess::LeggiParametri(const std::vector<std::pair<std::string, bool>>& Nomi) {
  if (!FDatabase) throw DbError("TTabXAccess: database non impostato");
  if (Nomi.empty()) return {};
  Transaction* transaction = FTransaction;
  if (!transaction) {
    if (!FTransazioneInterna) FTransazioneInterna = TransazioneConcorrente(*FDatabase);
    transaction = FTransazioneInterna.get();
  }
  const std::string sql = SqlLetturaMolti(Nomi.size());
  if (!FSQLReadMolti || FSQLReadMolti->Sql() != sql) {
    FSQLReadMolti = std::make_unique<Statement>(*FDatabase, *transaction, sql);
  } else if (&FSQLReadMolti->GetTransaction() != transaction) {
    FSQLReadMolti->SetTransaction(*transaction);
  }
  Statement& s = *FSQLReadMolti;
  for (std::size_t i = 0; i < Nomi.size(); ++i) {
    const std::string k = std::to_string(i);
    s.SetString("NOME" + k, Nomi[i].first);
    s.SetInt32("UTENTE" + k, Nomi[i].second ? FUtente : 0);
  }
  s.ExecuteFirstRow();
  std::vector<std::string> testi;
  testi.reserve(Nomi.size());
  for (std::size_t i = 0; i < Nomi.size(); ++i) testi.push_back(s.AsString(static_cast<int>(i)));
  s.Close();
  return testi;
}

std::string TTabXAccess::LeggiParametro(const std::string& Nome, bool FlagUtente) {
  if (!FDatabase) throw DbError("TTabXAccess: database non impostato");
  Transaction* transaction = FTransaction;
  if (!transaction) {
    if (!FTransazioneInterna) FTransazioneInterna = TransazioneConcorrente(*FDatabase);
    transaction = FTransazioneInterna.get();
  }
  if (!FSQLRead) {
    FSQLRead = std::make_unique<Statement>(*FDatabase, *transaction, archivio_sql::kLetturaTabX);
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
