#pragma once
// The fast delivery-note agent: a terminal scans a customer order's barcode,
// the agent checks the order, attaches it to the customer's open delivery note
// of today or creates a new one, and the scanned articles then move from the
// order's commitment rows into the note's rows.
//
// One agent serves one request and one public operation. Each operation opens
// its world through the agent session (user and company, company database,
// one snapshot transaction that does not wait for locks, TABX read anew every
// time), answers Status "1" done, "2" done with a question in Messaggio, or
// "-1" failed with the reason, and keeps its work only by committing at the
// end; anything else is rolled back. A request's SerDoc (and Barcode) is
// written back upper-cased when "FastDDTUpperCase" is on.
//
// The agent is split by concern:
//   FastDDTOrdine.cpp    the order by its barcode, its checks, the open note,
//                        the note by id, the order's article list
//   FastDDTInputDoc.cpp  document input and the new note's head
//   FastDDTNumero.cpp    the new note's number
//   RigheDDT.h           where a note's rows go (TRigheDDT)
//   SqlFastDDT.h         the statements
// Article scanning and the pre-unload and suspended-order checks join as
// files of their own, using the steps below.
//
// Not thread-safe; one request's thread. Statements made on the session's
// database and transaction are owned here and go before the session.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agents/fastddt/FastDDTBodies.h"
#include "agents/fastddt/NumerazioneDDT.h"
#include "agents/fastddt/RigheDDT.h"
#include "agents/sessione/TSessioneAgente.h"
#include "base/Date.h"

namespace corvan {

class Statement;

class TAgentFastDDT {
 public:
  TAgentFastDDT();
  ~TAgentFastDDT();
  TAgentFastDDT(const TAgentFastDDT&) = delete;
  TAgentFastDDT& operator=(const TAgentFastDDT&) = delete;

  // Opens the order by its barcode: "2" with the integration question and the
  // open note's id when the customer has one of today on the destination line
  // and type (nothing is created), else "1" and a new note.
  TFastDDTInputDocResponse InputDoc(TFastDDTInputDocRequest& ARequest);
  // A new note for the order, whatever notes are open.
  TFastDDTInputDocCreaDDTResponse InputDocCreaDDT(TFastDDTInputDocCreaDDTRequest& ARequest);

 protected:
  // --- the frame of an operation ---
  // The reply with its first Status; `lavoro(reply)` does the work and
  // commits through Conferma(); any failure rolls back, then the numbering
  // of the line (if held) is released.
  template <class Reply, class Lavoro>
  Reply Esegui(Lavoro&& lavoro) {
    Reply reply = FSessione.Esegui<Reply>(lavoro);
    RilasciaNumerazione();
    return reply;
  }
  // User and company, then the company database.
  void ApriRichiesta(const TRequest& ARequest);
  // The frame's prologue for an order: ApriRichiesta, SerDoc normalised in
  // place, the transaction started, the order found (or "Il barcode
  // scansionato non appartiene ad un ordine").
  void ApriOrdine(const TRequest& ARequest, std::string& SerDoc);
  // Confirms a new note's number, commits, releases the numbering.
  void Conferma();

  // --- order lookup ---
  std::string NormalizzaCodice(const std::string& Testo);
  std::string LeggiParametro(const std::string& Nome, bool FlagUtente = false);
  bool Flag(const std::string& Nome) { return LeggiParametro(Nome) == "1"; }
  bool CercaOrdine(const std::string& SerDoc);
  // The order's checks in their order; the first that fails throws its
  // message.
  void ControllaOrdine();
  bool CercaDDT(std::int32_t IdDDT);
  bool CercaDDTAperto(std::int32_t& IdDDT, std::string& NumeroDoc, std::string& CodiceCliente);
  std::vector<TArticolo> CaricaArticoliOrdine();
  // The row layout of the current note and order.
  TRigheDDT RigheDDT();

  // --- a new note ---
  // Inserts the head of a new note for the current order; returns its id.
  std::int32_t CreaTestataDDT();
  // The next number of FLineaDDTCorrente; false when it comes out empty. In
  // the yearly and latest-date modes it takes the line's numbering, held
  // until the operation ends.
  bool CalcolaNumeroDDT(std::string& Numero);
  // Before committing: when another note of the range has meanwhile been
  // committed with the new note's number, the number is derived again.
  void ConfermaNumeroDDT();
  void RilasciaNumerazione() noexcept;

  TSessioneAgente FSessione{kSessioneFastDDT};

  std::int32_t FMagazzinoCorrente = -1;
  std::string FCausaleOrdineCorrente;
  std::string FLineaDDTCorrente;
  std::string FTipoDocDDTCorrente;
  std::string FCauPreMag;
  std::int32_t FMagazzinoDDTCorrente = 0;
  std::int32_t FIDOrdineCorrente = 0;
  std::int32_t FIDDDTCorrente = 0;

  // The columns of the order row CercaOrdine found, kept for the checks and
  // the open-note search.
  struct OrdineTrovato {
    std::string CodiceCliente;
    std::string Linea;
    std::string TipoDocumento;
    std::int32_t Scaricato = 0;
    std::string LineaCodificata;
    std::string LineaDDTCodificata;
    std::int32_t Magazzino = 0;
  };
  OrdineTrovato FOrdine;

  std::unique_ptr<Statement> FSQLSerDoc;
  std::unique_ptr<Statement> FSQLDDT;

 private:
  std::int32_t MagazzinoCorrente();
  // The last number of the line in `numerazione`'s mode, read committed.
  std::string DerivaNumero(const NumerazioneLinea& numerazione);

  // A number derived under the line's numbering and not yet committed.
  struct NumeroRiservato {
    std::int32_t IdDDT = 0;
    std::string Linea;
    std::string Numero;
    NumerazioneLinea Numerazione;
  };
  std::optional<NumeroRiservato> FNumeroRiservato;
  std::unique_ptr<BloccoNumerazioneDDT> FBloccoNumerazione;
};

}  // namespace corvan
