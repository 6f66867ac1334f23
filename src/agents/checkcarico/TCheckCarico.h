#pragma once
// The goods-receipt check of an incoming delivery note (DDTCAR): opening a
// document, and confirming its articles by two scans each, logged in
// LOGCHECKCARICO. Progress always comes from the log, so several terminals,
// and a terminal that starts over, see the same state.
//
// TCheckCarico is the agent: it opens the company database of the request's
// user and company and runs the steps of ControlloCarico on it. The steps
// work on any attached company database the caller keeps (it must outlive
// them); every statement runs in a transaction of its own. Database errors
// propagate (CompanyDatabaseError when the database cannot be opened), except
// a failed log insert, which becomes Status "-11". One request's thread only.

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "agents/checkcarico/CheckCaricoBodies.h"
#include "agents/sessione/TSessioneAgente.h"

namespace corvan {

class Database;
class Transaction;

// The steps of the check on one company database.
class ControlloCarico {
 public:
  explicit ControlloCarico(Database& db) : db_(db) {}

  TCheckCaricoIDDDTResponse IDDDT(const TCheckCaricoIDDDTRequest& request);
  TCheckCaricoBarcodeResponse Barcode(const TCheckCaricoBarcodeRequest& request);

 private:
  struct Documento;
  struct Articolo {
    std::string codice, codice2, codice3;
  };
  std::optional<Articolo> CercaArticolo(const std::string& barcode);
  double QuantitaNelDocumento(const Documento& doc, const std::string& codice);
  // Each in `t`, or in a transaction of its own.
  std::vector<TArticolo> ElencoArticoli(Transaction& t, const Documento& doc);
  std::vector<TArticolo> ElencoArticoli(const Documento& doc);
  int ContaConferme(Transaction& t, const Documento& doc);
  // Confirmations of one article of the document, as `t` sees them.
  int ConfermeArticolo(Transaction& t, const Documento& doc, const std::string& codice);
  int ConfermeArticolo(const Documento& doc, const std::string& codice);
  // Logs a confirmation unless one exists already; false for a repeat.
  bool RegistraConferma(const Documento& doc, const std::string& codice, int operatore);

  Database& db_;
};

class TCheckCarico {
 public:
  TCheckCarico() = default;

  TCheckCaricoIDDDTResponse IDDDT(const TCheckCaricoIDDDTRequest& request);
  TCheckCaricoBarcodeResponse Barcode(const TCheckCaricoBarcodeRequest& request);

  // The statement that counts a document's articles, as IDDDT shows it in
  // Messaggio: each line followed by CR LF.
  static std::string TestoConteggioArticoli();

 private:
  // The company database of the request's user and company (see the
  // definition for what it chooses).
  Database& Apri(const TRequest& request);

  TSessioneAgente sessione_;
};

// The document date of a request cannot be read as "DD/MM/YYYY".
class DataDocumentoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace corvan
