#pragma once
// Reader of the named settings of a company database (table TABX), global or
// per user. Bound to one database and one transaction; its statement is
// prepared on the first read and re-executed for every later one.
//
// The database (and a transaction given by the owner) must outlive the reader.
// Without a transaction from the owner, the reader starts its own snapshot
// (concurrency, nowait) on first use and commits it when destroyed (it has
// only read).
// Errors of the database reach the caller. One request's thread only.

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace corvan {

class Database;
class Statement;
class Transaction;

class TTabXAccess {
 public:
  TTabXAccess();
  ~TTabXAccess();
  TTabXAccess(const TTabXAccess&) = delete;
  TTabXAccess& operator=(const TTabXAccess&) = delete;

  void SetDatabase(Database* database);       // rebinds a prepared statement
  void SetTransaction(Transaction* transaction);  // not owned; rebinds
  void SetUtente(int utente) { FUtente = utente; }
  int Utente() const { return FUtente; }

  // The TESTO of `Nome`: global (UTENTE null or 0) when `FlagUtente` is false,
  // for user Utente() only when true; empty when there is no row or it is null.
  std::string LeggiParametro(const std::string& Nome, bool FlagUtente);
  // LeggiParametro of each name and flag, in order, all read by one statement
  // in one exchange: for each, the first row the database returns for that
  // name and user (the same row the one-name read finds), empty when none.
  std::vector<std::string> LeggiParametri(const std::vector<std::pair<std::string, bool>>& Nomi);

 private:
  Database* FDatabase = nullptr;
  Transaction* FTransaction = nullptr;
  std::unique_ptr<Transaction> FTransazioneInterna;
  int FUtente = 0;
  std::unique_ptr<Statement> FSQLRead;
  std::unique_ptr<Statement> FSQLReadMolti;  // for the last count of names
};

}  // namespace corvan
