#pragma once
// The goods-receipt check of an incoming delivery note (DDTCAR): opening a
// document, and confirming its articles by two scans each, logged in
// LOGCHECKCARICO. Progress always comes from the log, so several terminals,
// and a terminal that starts over, see the same state.
//
// Every operation runs in the operation frame (Operazione): the company
// database of the request's user and company, through the interactive opener
// with Firebird's reason after CR in a failure; a request without company is
// answered with the bare text "Ditta mancante". Every statement runs in a
// transaction of its own, so the frame begins none. Database errors reach the
// web layer (CompanyDatabaseError when the database cannot be opened), except
// a failed log insert, which becomes Status "-11". One request's thread only.

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "agents/checkcarico/CheckCaricoBodies.h"
#include "agents/operazione/Operazione.h"

namespace corvan {

class Database;
class Transaction;

class TAgentCheckCarico {
 public:
  TAgentCheckCarico() = default;
  // On an attached company database the caller keeps, instead of the user's.
  explicit TAgentCheckCarico(Database& db) { operazione_.SuDatabase(db); }

  TCheckCaricoIDDDTResponse IDDDT(const TCheckCaricoIDDDTRequest& request);
  TCheckCaricoBarcodeResponse Barcode(const TCheckCaricoBarcodeRequest& request);

  // The statement that counts a document's articles, as IDDDT shows it in
  // Messaggio: each line followed by CR LF.
  static std::string TestoConteggioArticoli();

  // The frame, for tests.
  Operazione& Frame() { return operazione_; }

 private:
  struct Documento;
  struct Articolo {
    std::string codice, codice2, codice3;
  };
  // The two operations' work, on the database the frame opened.
  TCheckCaricoIDDDTResponse LeggiDocumento(const TCheckCaricoIDDDTRequest& request);
  TCheckCaricoBarcodeResponse ControllaBarcode(const TCheckCaricoBarcodeRequest& request);
  Database& Db() { return operazione_.Db(); }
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

  Operazione operazione_;
};

// The document date of a request cannot be read as "DD/MM/YYYY".
class DataDocumentoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace corvan
