#pragma once
// The goods-receipt check of an incoming delivery note (DDTCAR): opening a
// document, and confirming its articles by two scans each, logged in
// LOGCHECKCARICO. Progress always comes from the log, so several terminals,
// and a terminal that starts over, see the same state.
//
// Works on the company database of the request's user and company, opened
// through the agent session, or on one the caller opened and keeps (it must
// outlive this object). Every statement runs in a transaction of its own.
// Database errors propagate (CompanyDatabaseError when the database cannot be
// opened), except a failed log insert, which becomes Status "-11". One
// request's thread only.

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "agents/checkcarico/CheckCaricoBodies.h"
#include "agents/sessione/TSessioneAgente.h"

namespace corvan {

class Database;
class Transaction;

class TCheckCarico {
 public:
  // Opens the company database of the request's user and company.
  explicit TCheckCarico(const TRequest& request);
  explicit TCheckCarico(Database& db) : db_(db) {}

  TCheckCaricoIDDDTResponse IDDDT(const TCheckCaricoIDDDTRequest& request);
  TCheckCaricoBarcodeResponse Barcode(const TCheckCaricoBarcodeRequest& request);

  // The statement that counts a document's articles, as IDDDT shows it in
  // Messaggio: each line followed by CR LF.
  static std::string TestoConteggioArticoli();

 private:
  struct Documento;
  std::vector<TArticolo> ElencoArticoli(const Documento& doc);
  int ContaConferme(const Documento& doc);
  // Confirmations of one article of the document, as `t` sees them.
  int ConfermeArticolo(Transaction& t, const Documento& doc, const std::string& codice);
  // Logs a confirmation unless one exists already; false for a repeat.
  bool RegistraConferma(const Documento& doc, const std::string& codice, int operatore);

  std::unique_ptr<TSessioneAgente> sessione_;
  Database& db_;
};

// The document date of a request cannot be read as "DD/MM/YYYY".
class DataDocumentoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace corvan
