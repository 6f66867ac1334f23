#pragma once
// The inventory agent: every request of a handheld terminal during a stock
// count. It checks that the inventory is configured, resolves a scanned
// barcode to an article, reports the article's stock information, confirms a
// counted quantity (log row, stock adjustment movement, recalculated
// progressives), lists the article's open orders and prints its labels.
//
// One agent per request, built by the controller, used for one operation and
// destroyed with the reply rendered. Every operation runs in the operation
// frame (Operazione) with the inventory's opening: user and company, the
// current-user component, the company database named by "Archivio", one
// snapshot transaction that does not wait for locks, parameters read once
// (the TABX ones together); its statements are made on first use in that
// transaction and destroyed before the frame.
//
// Every public operation returns its reply and never throws: a failure makes
// Status "-1" with the failure's text, and whatever the operation did not
// commit is rolled back. Only ConfermaQuantita commits, once, at its end.
//
// Confirmations of the same article of the same inventory and warehouse are
// serialised inside the process (see InventarioConferma.cpp), so that a
// second count made at the same moment adds to the first one.
//
// Files: TAgentInventario.cpp (opening, checks, shared helpers),
// InventarioInfo.cpp (barcode lookup and article information),
// InventarioConferma.cpp (confirmation), InventarioEtichette.cpp (orders and
// labels), InventarioSql.h (statements).

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agents/inventory/InventarioBodies.h"
#include "agents/operazione/Operazione.h"

namespace corvan {

class ColumnWidths;
class Statement;

// What a label says, gathered before the template is filled.
struct TStampaEtichettaRecord {
  std::string Codice;
  std::string Codice2;
  std::string Codice3;
  std::string Est;
  std::int32_t QFC = 0;
  std::string Descrizione;
  std::string Descrizione1A;
  std::string Descrizione1B;
  std::string Descrizione2;
  std::string Descrizione2A;
  std::string Descrizione2B;
  Date DataSt;  // zero: no date on the label
};

// The stock adjustment movement of a confirmation.
struct TInsertMovMagRecord {
  std::string Causale;
  std::string CodiceCliente;
  std::string CodiceFornitore;
  std::string CodiceArticolo;
  std::string EstensioneCodiceArt;
  double Quantita = 0;  // always positive
  double Prezzo = 0;    // 0 and below: no price (null)
};

// The log row of a confirmation.
struct TInsertLogInventarioRecord {
  std::string CodiceArticolo;
  std::string EstensioneCodice;
  double QuantitaPresente = 0;  // stock after the confirmation
  double QuantitaRilevata = 0;  // the count
};

class TAgentInventario {
 public:
  TAgentInventario();
  ~TAgentInventario();
  TAgentInventario(const TAgentInventario&) = delete;
  TAgentInventario& operator=(const TAgentInventario&) = delete;

  TInventarioCheckConfigurazioneResponse CheckConfigurazione(const TInventarioCheckConfigurazioneRequest& request);
  TInventarioScansioneBarcodeResponse ScansioneBarcode(const TInventarioScansioneBarcodeRequest& request);
  TInventarioInfoArtSupplResponse InfoArtSuppl(const TInventarioInfoArtSupplRequest& request);
  TInventarioConfermaQuantitaResponse ConfermaQuantita(const TInventarioConfermaQuantitaRequest& request);
  TInventarioRiepilogoQtaOrdResponse RiepilogoQtaOrd(const TInventarioRiepilogoQtaOrdRequest& request);
  TInventarioStampaEtichettaResponse StampaEtichetta(const TInventarioStampaEtichettaRequest& request);

  // The supplementary information of an article (after an opening).
  TInventarioInfoArticoloSuppl CaricaInfoSuppl(const std::string& Codice, const std::string& Estensione);

  // A description cut for two label lines: characters 1 to 25 and 26 to 50;
  // a text of at most 25 characters gives itself and an empty second part.
  static std::pair<std::string, std::string> DividiDescrizione(const std::string& testo);
  // True for a barcode of exactly 5 characters that reads as an integer and
  // ends with "0": a short code, looked up among the "KEPO-" articles.
  static bool IsBarcodeBreve(const std::string& Barcode);
  // The package quantity written in an article's note ("*QCF:" and a
  // separator, then digits); 1 when there is none.
  static std::int32_t LeggiQtaConf(const std::string& Note);
  // The sale causals of "UltimaVendita_Causali": items separated by ";" or
  // blanks; blanks around items dropped; two adjacent ";" give an empty code.
  static std::vector<std::string> DividiCausali(const std::string& testo);
  // The same day `mesi` calendar months before `data`, the day cut to the
  // length of that month (31 March less one month is 28 or 29 February).
  // Throws ErroreInventario, naming "UltimaVendita_MesiSoglia", when the
  // result would fall before year 1.
  static Date MesiPrima(Date data, std::int32_t mesi);
  // The label template of a model for a code of `lunghezzaCodice`
  // characters; empty for a model that names none.
  static std::string FileModelloEtichetta(std::int32_t modello, std::size_t lunghezzaCodice);

  // The frame, for tests.
  Operazione& Frame() { return operazione_; }

  // The inventory's opening: every reply starts with Status "0", a failure
  // answers "-1" with its text; parameters are read once and kept, the
  // inventory's TABX names together at the begin; the warehouse is the
  // current-user component's "MagazzinoCorrente". Reads: a read-only
  // transaction; Commit: the work is committed at its end; otherwise it is
  // rolled back.
  enum class Accesso { Lettura, SenzaCommit, Commit };
  static const AperturaOperazione& Apertura(Accesso accesso);

 private:
  // The checks that an operation names, run first in its work.
  enum Controlli : unsigned { kNessuno = 0, kImpostazioni = 1, kMagazzino = 2, kStampa = 4 };
  void Controlla(unsigned controlli);
  void ControllaImpostazioni();
  void ControllaMagazzino();
  void ControllaStampa();

  // Parameters by name, from the source the inventory reads each from.
  std::string Parametro(const std::string& nome);
  bool Flag(const std::string& nome) { return Parametro(nome) == "1"; }
  std::int32_t Intero(const std::string& nome);
  std::int32_t Magazzino();

  std::int32_t GetIdApertura();
  Statement& Sql(std::unique_ptr<Statement>& campo, const char* testo);
  // The open ANAMAG / PROGMAG row of the article; false when there is none.
  bool CaricaAnaMag(const std::string& Codice, const std::string& Estensione);
  bool CaricaProgMag(const std::string& Codice, const std::string& Estensione);
  double QuantitaPresenteArticolo(const std::string& Codice, const std::string& Estensione);
  bool ArticoloGiaInventariato(const std::string& Codice, const std::string& Estensione);

  // Barcode lookup and information (InventarioInfo.cpp).
  std::size_t LarghezzaCodice();
  std::size_t LarghezzaCodiceEstensione();
  std::optional<TInventarioInfoArticolo> CercaArticolo(const std::string& Barcode);
  std::vector<TInventarioInfoArticolo> CercaArticoliParziale(const std::string& Barcode);
  double CalcolaQtaUtile(const std::string& Codice, const std::string& Estensione);
  TInventarioUltimaVendita LeggiUltimaVendita(const std::string& Codice, const std::string& Estensione, double Q);
  std::vector<TInventarioInfoLog> CaricaInfoLog(const std::string& Codice, const std::string& Estensione);
  void RichiediAnagrafica(const std::string& Codice, const std::string& Estensione);

  // Confirmation (InventarioConferma.cpp).
  void Conferma(const TInventarioConfermaQuantitaRequest& request);
  SharedTurn TurnoConferma(const TInventarioConfermaQuantitaRequest& request);
  void InserisciMovMag(const TInsertMovMagRecord& record);
  void InserisciLogInventario(const TInsertLogInventarioRecord& record);

  // Labels (InventarioEtichette.cpp).
  const std::string& DirectoryBin();
  std::string ScegliModelloEtichetta(const std::string& Codice);
  void CaricaDatiEtichetta(TStampaEtichettaRecord& record);
  std::string PreparaEtichetta(const std::string& modello, const TStampaEtichettaRecord& record);
  void StampaEtichettaRaw(const std::string& etichetta, std::int32_t numero);
  std::vector<TInventarioInfoRiepilogo> LeggiRiepilogo(std::unique_ptr<Statement>& campo, const char* testo,
                                                       const std::string& Codice, const std::string& Estensione);

  // Declared first, so that the statements below go before it.
  Operazione operazione_;
  std::int32_t FIdApertura = -1;
  std::pair<std::string, std::string> anaMagAperto_;
  std::pair<std::string, std::string> progMagAperto_;
  bool anaMagTrovato_ = false;
  bool progMagTrovato_ = false;
  std::optional<std::string> directoryBin_;
  std::unique_ptr<ColumnWidths> larghezze_;

  std::unique_ptr<Statement> FSQLFindCodEst1;
  std::unique_ptr<Statement> FSQLFindCodEst2;
  std::unique_ptr<Statement> FSQLFindCodParz;
  std::unique_ptr<Statement> FSQLLoadAnaMag;
  std::unique_ptr<Statement> FSQLLoadProgMag;
  std::unique_ptr<Statement> FSQLLoadLogInventario;
  std::unique_ptr<Statement> FSQLInsertLogInventario;
  std::unique_ptr<Statement> FSQLReadMovOrdCli;
  std::unique_ptr<Statement> FSQLReadMovOrdFor;
  std::unique_ptr<Statement> FSQLInsertMovMag;
  std::unique_ptr<Statement> FSQLReadApertureMag;
  std::unique_ptr<Statement> FSQLCalcUltimaVendita;
};

// Text from a request, fit to stand inside a message: control characters
// become "?" and it is cut to 40 characters, the longest code plus extension
// an article can have.
std::string TestoRichiestaInMessaggio(const std::string& testo);

// Characters (not bytes) of UTF-8 text.
std::size_t NumeroCaratteriUtf8(const std::string& testo);

}  // namespace corvan
