#pragma once
// The row layout of a delivery note that collects several orders. Rows stay
// grouped by order: each order's block opens with up to two reference rows
// naming the order, then its article rows, each optionally followed by rows
// of the article's additional description (NOTE "<DESC. AGG.>"). An article
// row is the one whose RIFMOVORD names a commitment row of the order (and its
// causal); reference and description rows name none.
//
// RigheDDT works on one note and one order in the session's transaction; it
// reads "EscludiRifOrdInDDTFT" and "AbilitaTagRiportoNoteArt" from TABX each
// time it needs them. Apostrophes of reference and description texts are
// stored as "´". Failures throw "Fallito aggiornamento righe DDT:" CR + the
// database's text ("Fallito shift righe DDT:" for closing gaps); the caller
// rolls back. The session must outlive the object. One request's thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvan {

class Operazione;

// The note, and the order (with the causal of its commitment rows) whose rows
// are placed.
struct RiferimentiRigheDDT {
  std::int32_t IdDDT = 0;
  std::int32_t IdOrdine = 0;
  std::string Causale;
};

class RigheDDT {
 public:
  RigheDDT(Operazione& operazione, RiferimentiRigheDDT riferimenti);

  // Adds the row of `Quantita` units of commitment row `IdMovOrd`, article
  // `CodiceArticolo` (the code as scanned), after the order's last row (after
  // the order's reference rows at the end of the note when the order has no
  // row yet), with the article's additional-description rows below it; later
  // rows move down to make room.
  void PosizionaRigaArticolo(std::int32_t IdMovOrd, double Quantita, const std::string& CodiceArticolo);

  // Renumbers the note's rows 1..n in their order, closing the gaps left by
  // deleted rows; `NRigaMassima` is the highest row number before the
  // deletions.
  void CompattaRighe(std::int32_t NRigaMassima);

 private:
  // R: the last row of the current order (0: none); D: the last row (0: none).
  void CalcolaUltimeRighe(std::int32_t& UltimaRigaRif, std::int32_t& UltimaRigaDDT);
  // Appends the reference rows after `UltimaRigaDDT`, which grows by one per
  // row written.
  void InserisciRiferimentiOrdine(std::int32_t& UltimaRigaDDT);
  std::vector<std::string> LeggiDescrizioneAggiuntiva(const std::string& Codice);
  void InserisciRigaArticolo(std::int32_t IdMovOrd, std::int32_t NRiga, double Quantita,
                             const std::string& CodiceArticolo, const std::vector<std::string>& Righe);
  void InserisciRigaDescrittiva(const std::string& Testo, std::int32_t NRiga, bool Aggiuntiva);

  Operazione& operazione_;
  RiferimentiRigheDDT rif_;
};

// The rows of the additional description in an article's note: the text
// between "<DESCRAGG>" and "</DESCRAGG>" (tags in any letter case), line feeds
// dropped, split at carriage returns and every 50 characters. No tags, tags
// in the wrong order or an empty description: no rows.
std::vector<std::string> RigheDescrizioneAggiuntiva(std::string_view note);

// The customer's order reference of an order note: from the "R" of the first
// "***Rif" up to the first CR LF; empty when there is none.
std::string RiferimentoVsOrdine(std::string_view note);

}  // namespace corvan
