#pragma once
// The fast delivery-note agent: a terminal scans a customer order's barcode,
// the agent checks the order, attaches it to the customer's open delivery note
// of today or creates a new one, and the scanned articles then move from the
// order's commitment rows into the note's rows.
//
// One agent serves one request and one public operation. Each operation runs
// in the operation frame (Operazione) with the note's opening (user and
// company, company database, one snapshot transaction that does not wait for
// locks, the note's TABX names read together at every begin, anew by every
// request), answers Status "1" done, "2" done with a question in Messaggio, or
// "-1" failed with the reason, and keeps its work only by committing at the
// end; anything else is rolled back. A request's SerDoc (and Barcode) is
// written back upper-cased when "FastDDTUpperCase" is on.
//
// The agent is split by concern:
//   FastDDTOrdine.cpp    the order by its barcode, its checks, the open note,
//                        the note by id, the order's article list
//   FastDDTInputDoc.cpp  document input and the new note's head
//   FastDDTNumero.cpp    the new note's number
//   FastDDTArticolo.cpp  scanned articles: quantities moved from the order's
//                        commitment rows into the note and back
//   FastDDTControlli.cpp the pre-unload check (the note's pre-movements) and
//                        the search for another pending order
//   RigheDDT.h           where a note's rows go (RigheDDT)
//   SqlFastDDT.h         the statements
//
// Two terminals on the same order or note meet on the same rows: the second
// to write a row that the first has changed and not committed (or committed
// after the second began) fails at once. An article operation that meets such
// a clash is tried again from the start in a new transaction for a short,
// bounded time; scans of one note inside this service take turns. After that
// the terminal is told to try again. The pre-unload check of a note takes the
// note's turn too, and opening an order takes its customer's turn before its
// transaction begins, so the second of two openings sees the note the first
// created (TurniDDT.h).
//
// An article operation acts only on a note of the order's customer that is
// not yet unloaded. Quantities stored in the note and the commitment rows are
// read and moved exactly, fractions included; a change answers success only
// when the note then holds the quantity asked for.
//
// Not thread-safe; one request's thread. Statements made on the session's
// database and transaction are owned here and go before the session.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agents/fastddt/FastDDTBodies.h"
#include "agents/fastddt/NumerazioneDDT.h"
#include "agents/fastddt/RigheDDT.h"
#include "agents/operazione/Operazione.h"
#include "db/turni/SharedTurn.h"
#include "base/Date.h"

namespace corvan {

class Statement;

class TAgentFastDDT {
 public:
  TAgentFastDDT();
  // `primaDelCommit` runs when an operation that created a note is about to
  // check the note's number and commit: what another program does there is
  // what the number check must see.
  explicit TAgentFastDDT(std::function<void()> primaDelCommit);
  ~TAgentFastDDT();
  TAgentFastDDT(const TAgentFastDDT&) = delete;
  TAgentFastDDT& operator=(const TAgentFastDDT&) = delete;

  // Opens the order by its barcode: "2" with the integration question and the
  // open note's id when the customer has one of today on the destination line
  // and type (nothing is created), else "1" and a new note.
  TFastDDTInputDocResponse InputDoc(TFastDDTInputDocRequest& ARequest);
  // A new note for the order, whatever notes are open; the order is checked
  // as InputDoc checks it.
  TFastDDTInputDocCreaDDTResponse InputDocCreaDDT(TFastDDTInputDocCreaDDTRequest& ARequest);

  // One more unit of the scanned article into the note IdDDT.
  TFastDDTInputArticoloResponse InputArticolo(TFastDDTInputArticoloRequest& ARequest);
  // The article's quantity in the note for this order set to Quantita (0 or
  // less removes it); "2" with the removal notice when nothing of the order
  // is left in the note.
  TFastDDTInputArticoloModificaQuantitaResponse InputArticoloModificaQuantita(
      TFastDDTInputArticoloModificaQuantitaRequest& ARequest);
  // The article of this order removed from the note; the same notice.
  TFastDDTInputArticoloEliminaResponse InputArticoloElimina(TFastDDTInputArticoloEliminaRequest& ARequest);

  // Brings the note's pre-movements in step with its rows (analysis, then
  // cancellation and creation when they differ), under the note's turn; a
  // note that does not exist or is already unloaded is refused. The agent's
  // transaction only looks the note up; the pre-movement component works in
  // transactions of its own.
  TFastDDTInputDocCheckPreScaricoResponse InputDocCheckPreScarico(TFastDDTInputDocCheckPreScaricoRequest& ARequest);
  // "2" with the number and date of the customer's oldest order that still
  // has goods in stock to deliver in the user's warehouse; changes nothing.
  TFastDDTInputDocCheckOrdInSospesoResponse InputDocCheckOrdInSospeso(
      TFastDDTInputDocCheckOrdInSospesoRequest& ARequest);

  // How long an article operation that clashes with another terminal is
  // tried again (for tests; the default is a couple of seconds).
  static void ImpostaTempoTentativi(std::chrono::milliseconds tempo);

  // Status "1" before the work, "-1" with the failure's text; the company
  // database from the interactive opener of the user's company, the failure
  // worded bare ("Connessione database non riuscita"); the warehouse the
  // settings object's "MagazzinoCorrente", from the same reading of the user
  // directory as the database (empty is 0, other text that is not a number
  // fails with the conversion error); the note's TABX names read together in
  // the operation's transaction at its begin.
  static AperturaOperazione Apertura(Fine fine, bool leggeParametri);

 private:
  // --- the openings ---
  // The article operations': committed, and a clash with another terminal
  // tried again from the begin, for a bounded time.
  static AperturaOperazione AperturaArticolo();
  // The order of the request found in the operation's transaction, SerDoc
  // normalised in place (or "Il barcode scansionato non appartiene ad un
  // ordine").
  void ApriOrdine(std::string& SerDoc);
  // The turn of the order's customer, taken before the operation's
  // transaction: the order is found in a transaction of its own, the turn
  // taken (kInAggiornamento when it does not come in time); the frame then
  // begins the snapshot that sees every note committed before the turn.
  SharedTurn TurnoClienteOrdine(std::string& SerDoc);
  // Before the frame commits: another program's step (tests) and a new
  // note's number confirmed.
  void PrimaDelCommit();

  // --- order lookup ---
  std::string NormalizzaCodice(const std::string& Testo);
  std::string LeggiParametro(const std::string& Nome, bool FlagUtente = false);
  bool Flag(const std::string& Nome) { return LeggiParametro(Nome) == "1"; }
  // The order lookup: fills ordine_; false when no order has this barcode.
  bool CercaOrdine(const std::string& SerDoc);
  // The order's checks in their order; the first that fails throws its
  // message.
  void ControllaOrdine();
  // The note lookup: fills ddt_; false when there is no note IdDDT.
  bool CercaDDT(std::int32_t IdDDT);
  // The note an article operation works on: it exists, is made out to the
  // order's customer and is not unloaded; otherwise throws the message.
  void ApriDDTDellOrdine(std::int32_t IdDDT);
  // Today's open note of the order's customer on the destination line, of the
  // type a new note would get (TipoDocumentoDDT).
  bool CercaDDTAperto(std::int32_t& IdDDT, std::string& NumeroDoc, std::string& CodiceCliente);
  // The technical notes of the order's customer, or of its invoice holder
  // when it has one; empty when the customer has no row.
  std::string NoteTecnicheCliente();
  // The document type of a new note for the current order: the
  // "<TIPODOCUMENTO=" tag of `noteTecniche` when present and not empty, else
  // the destination line's default type.
  std::string TipoDocumentoDDT(const std::string& noteTecniche) const;
  std::vector<TArticolo> CaricaArticoliOrdine();
  // The row layout of the current note and order.
  RigheDDT Righe();

  // --- a new note ---
  // Inserts the head of a new note for the current order; returns its id.
  std::int32_t CreaTestataDDT();
  // The next number of the new note's line; false when it comes out empty. In
  // the yearly and latest-date modes it takes the line's numbering, held
  // until the operation ends.
  bool CalcolaNumeroDDT(std::string& Numero);
  // Before committing: when another note of the range has meanwhile been
  // committed with the new note's number, the number is derived again.
  void ConfermaNumeroDDT();
  void RilasciaNumerazione() noexcept;

  // --- scanned articles ---
  // The three article operations in the frame: the note's turn, then the
  // order and the note found, `passo(reply)`, the order's article list.
  template <class Reply, class Passo>
  Reply OperazioneArticolo(TFastDDTArticoloRequest& ARequest, Passo&& passo);
  void AggiungiArticoloSparato(const std::string& Codice);
  void ModificaQuantitaArticolo(const std::string& Codice, std::int32_t Quantita);
  void EliminaArticolo(const std::string& Codice);
  // Moves up to Q units from the order's commitment rows of the article into
  // the note; returns the units placed (fewer when the rows run out).
  double RiversaQuantita(const std::string& Codice, double Q);
  // Takes Q units of the article back out of the note, smallest rows first,
  // each row's quantity exactly as stored.
  void StornaQuantita(const std::string& Codice, double Q);
  // The article's quantity in the note for the current order, exactly.
  double QuantitaNelDDT(const std::string& Codice);
  bool OrdineRimossoDalDDT();
  void AggiornaTotaleImponibile();
  void RicalcolaProgressivi(const std::string& Codice);

  // --- checks of a whole note ---
  void RigeneraPreMovimenti(std::int32_t IdDDT);
  // The note's customer (false when the note does not exist) and the causal
  // of its rows ("OC" when they name none).
  bool CercaClienteDDT(std::int32_t IdDDT, std::string& Cliente, std::string& Causale);
  bool CercaOrdineInSospeso(const std::string& Cliente, const std::string& Causale, std::string& NumeroDoc,
                            Date& DataDoc);
  std::int32_t UltimaAperturaMagazzino();

  // Declared first among the members that hold statements and locks, so
  // that they go before it.
  Operazione operazione_;
  std::function<void()> primaDelCommit_;

  // The order of the request, as the order lookup found it, with where its
  // goods go: the destination line of its line, that line's default document
  // type and warehouse.
  struct OrdineCorrente {
    std::int32_t Id = 0;
    std::string Causale;
    std::string CodiceCliente;
    std::string Linea;
    std::string TipoDocumento;
    std::int32_t Scaricato = 0;
    std::string LineaCodificata;
    std::string LineaDDTCodificata;
    std::int32_t Magazzino = 0;
    std::string LineaDDT;
    std::string TipoDocDDT;
    std::int32_t MagazzinoDDT = 0;
  };
  OrdineCorrente ordine_;

  // The note of the request, as the note lookup found it.
  struct DDTCorrente {
    std::int32_t Id = 0;
    std::string Linea;
    std::string TipoDocumento;
    std::int32_t Magazzino = 0;
    bool Scaricato = false;
    bool DelClienteOrdine = false;  // made out to the current order's customer
  };
  DDTCorrente ddt_;

  std::unique_ptr<Statement> FSQLSerDoc;
  std::unique_ptr<Statement> FSQLDDT;

  std::int32_t MagazzinoCorrente();
  // The last number of `linea` in `numerazione`'s mode, read committed.
  std::string DerivaNumero(const std::string& linea, const NumerazioneLinea& numerazione);

  // A number derived under the line's numbering and not yet committed.
  struct NumeroRiservato {
    std::int32_t IdDDT = 0;
    std::string Linea;
    std::string Numero;
    NumerazioneLinea Numerazione;
  };
  std::optional<NumeroRiservato> numeroRiservato_;
  std::unique_ptr<BloccoNumerazioneDDT> bloccoNumerazione_;
};

}  // namespace corvan
