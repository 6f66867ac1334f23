#pragma once
// The management system's "user who is working": an attachment to the user
// directory, the loaded user's code, name, password and current company, and
// that user's per-company parameters in table TABPELK. Created per request by
// its owner; detaches the directory when destroyed. One thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/Database.h"
#include "db/archivio/TDBConnectionInfo.h"
#include "db/Transaction.h"

namespace corvan {

class Statement;

class TKVBUser {
 public:
  TKVBUser();
  ~TKVBUser();
  TKVBUser(const TKVBUser&) = delete;
  TKVBUser& operator=(const TKVBUser&) = delete;

  void ConnettiDB();                                  // "user/user.fdb" under the executable's folder
  void ConnettiDB(const std::string& FileName);       // ConnettiDaFile
  void ConnettiDB(const TDBConnectionInfo& info);     // ConnettiConInfo

  // Loads the user; throws "Utente %d non trovato" when there is no such row.
  void SetCodiceUtente(std::int32_t Valore);
  std::int32_t CodiceUtente() const { return FCodiceUtente; }
  const std::string& NomeUtente() const { return FNomeUtente; }
  const std::string& DittaUtente() const { return FDittaUtente; }
  void SetDittaUtente(const std::string& ditta) { FDittaUtente = ditta; }
  Database& DBUser() { return FDBUser; }

  // Throws "Password errata" when `Valore` differs from the loaded password.
  void CheckPassword(const std::string& Valore) const;
  std::string GetParamPelk(const std::string& Nome);
  // GetParamPelk of each name, in order, read by one statement.
  std::vector<std::string> GetParamsPelk(const std::vector<std::string>& Nomi);
  void SetParamPelk(const std::string& ANome, const std::string& AValore);
  void ScritturaHandleDiApertura(std::int32_t IdFinestra, std::int32_t Handle);
  void BeginUpdate() { FUpdating = true; }
  void EndUpdate();

 private:
  void RicostruisciPelk();
  Transaction& Lettura();

  std::int32_t FCodiceUtente = 0;
  std::string FNomeUtente;
  std::string FDittaUtente;
  std::string FPasswordUtente;
  Database FDBUser;
  // The reads (user row, parameters) share one read-only, read-committed
  // transaction, started at the first read and kept while the directory stays
  // attached: each transaction the directory starts costs it synchronous
  // writes, and a request reads several values. Read committed, so a value
  // written by SetParamPelk (committed on its own) is seen by the next read.
  // Declared after FDBUser: it ends (rolls back) before the detach.
  std::unique_ptr<Transaction> FLettura;
  std::unique_ptr<Statement> FLeggiParametro;  // prepared once, in FLettura
  bool FUpdating = false;
};

// For the routes that use TKVBUser: connects `user` to the directory named in
// "ParametriCorvanTerm.ini" of the executable's folder, loads `utente` and sets
// the company. Throws "File \"%s\" non trovato" when the file is missing, and
// "Fallita connesione archivio USER.FDB\r" + the cause when the directory
// cannot be attached.
void ApriUtenteCorrente(TKVBUser& user, std::int32_t utente, const std::string& ditta);

}  // namespace corvan
