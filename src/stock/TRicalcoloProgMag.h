#pragma once
// Recalculation of the stock progressives of one article (code plus
// extension) in one warehouse and opening period: the PROGMAG row is rebuilt
// from the stock movements (MOVMAG with the causals of CAUMAG1) and the order
// lines (MOVORD with CAUORD) and written back by its ID.
//
// Use: construct, set the warehouse and period (ImpostaMagazzinoPeriodo), then
// for each article ImpostaArticolo and CalcolaAggiorna. The warehouse and
// period must be set before the article, since loading the article reads the
// row of the current warehouse and period.
//
// Transactions: given a transaction, the recalculator works in it and never
// starts, ends or frees it; the only thing it does to it is the
// commit-retaining that CalcolaAggiorna(true) asks for. That transaction must
// be active at construction (the TABX settings are read through it) and
// whenever a statement runs. Without one, the recalculator starts its own
// snapshot that does not wait for locks ("isc_tpb_concurrency",
// "isc_tpb_nowait"); whatever is not committed by CalcolaAggiorna(true) is
// rolled back when the recalculator is destroyed.
//
// Statements: each created on first use in the recalculator's transaction,
// prepared once and re-executed for every later article, so one recalculator
// should serve a whole list (see TRicalcolatoreProgressivi). The full
// calculation reads the causals (CAUMAG1) once per recalculator and, per
// article, its stored row, its open orders with its opening valuation (one
// statement), its movements once (for every sum, last date and both average
// prices, computed here as the database computed them in the single steps,
// to the same doubles), the last purchase price, and, when needed, an earlier
// location; the single steps below run a statement each, as they always did,
// and give the same values. Memory: the full calculation holds, while it
// runs, the period's movements of the article that enter the weighted price
// (32 bytes each) and its purchases' document dates, lines and prices, to
// sort the one and search the other after the single read.
//
// Settings: "CausaleApertura", "CausaleChiusura", "MetodoCalcoloPrezzoMedio",
// "CriteriCalcoloPrMedPonderato" and "RecuperoUbicazioni" of TABX (company
// wide), read once at construction.
//
// Errors: every database error reaches the caller unchanged as a DbError.
//
// Lifetime: `Database` (and a given transaction) must outlive the
// recalculator. One request's thread only; never shared.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Date.h"
#include "db/archivio/TransazioneInUso.h"
#include "stock/MagazzinoPeriodo.h"

namespace corvan {

class Database;
class Statement;
class Transaction;
class TTabXAccess;

class TRicalcoloProgMag {
 public:
  // Works in the caller's `Transaction`, which must be active.
  TRicalcoloProgMag(Database& Database, Transaction& Transaction);
  // Starts a transaction of its own on `Database`.
  explicit TRicalcoloProgMag(Database& Database);
  // Frees the statements; an own transaction still active is rolled back.
  ~TRicalcoloProgMag();

  TRicalcoloProgMag(const TRicalcoloProgMag&) = delete;
  TRicalcoloProgMag& operator=(const TRicalcoloProgMag&) = delete;

  // Stores the four values as given (zero dates stay zero: open bounds).
  void ImpostaMagazzinoPeriodo(std::int32_t Magazzino, std::int32_t IDApertura, const Date& DataInizio,
                               const Date& DataFine);
  // The start is the opening date of `IDApertura` (zero when not found).
  void ImpostaMagazzinoPeriodo(std::int32_t Magazzino, std::int32_t IDApertura, const Date& DataFine);
  // The period is the latest opening of the warehouse dated strictly before
  // `DataFine` (before the open end when zero); none gives period 0 with a
  // zero start.
  void ImpostaMagazzinoPeriodo(std::int32_t Magazzino, const Date& DataFine);

  // Selects the article and loads its stored row of the current warehouse and
  // period: its ID (0 when there is none, so the write inserts one), the
  // initial defective stock and the location carry into the recalculation.
  void ImpostaArticolo(const std::string& CodiceArticolo, const std::string& EstensioneArticolo = {});
  // ImpostaMagazzinoPeriodo with four values, then ImpostaArticolo.
  void Imposta(const std::string& CodiceArticolo, const std::string& EstensioneArticolo, std::int32_t Magazzino,
               std::int32_t IDApertura, const Date& DataInizio, const Date& DataFine);

  // The single steps of the calculation, public for callers that need one of
  // them; CalcolaProgressivi computes the same values with fewer statements.
  void CalcolaQuantitaMovMag();
  void CalcolaQuantitaMovOrd();
  void CalcolaUltimaVendita();
  void CalcolaUltimoAcquisto();
  void CalcolaPrezzoMedio();
  void CalcolaPrezzoPonderato();
  // The location of the article in the latest earlier period that has one;
  // empty when none.
  std::string CalcolaUbicazionePrecedente();

  // Every value of the current article, in memory only.
  void CalcolaProgressivi();
  // CalcolaProgressivi, then the write of the PROGMAG row (a new row takes its
  // ID from IDPROGMAGCOUNTER and keeps it for later writes of the same
  // article). With `FlagChiudiTransazione` the transaction is committed,
  // retaining it; otherwise the write stays pending in it.
  void CalcolaAggiorna(bool FlagChiudiTransazione);

  // Effective period bounds: 1 January 0001 and 31 December 9999 for a zero
  // start and end.
  Date DataInizio() const { return pPeriodo.DataInizio(); }
  Date DataFine() const { return pPeriodo.DataFine(); }
  std::int32_t Magazzino() const { return pPeriodo.magazzino; }
  std::int32_t Apertura() const { return pPeriodo.apertura; }
  const std::string& CodiceArticolo() const { return pCodiceArticolo; }
  const std::string& EstensioneArticolo() const { return pEstensioneArticolo; }
  std::int32_t IDProgMag() const { return pIDProgMag; }

  double QuantitaPresente() const { return pQuantitaPresente; }
  double QuantitaAcquistata() const { return pQuantitaAcquistata; }
  double QuantitaVenduta() const { return pQuantitaVenduta; }
  double QuantitaAltriCarichi() const { return pQuantitaAltriCarichi; }
  double QuantitaAltriScarichi() const { return pQuantitaAltriScarichi; }
  double QuantitaPreCarichi() const { return pQuantitaPreCarichi; }
  double QuantitaPreScarichi() const { return pQuantitaPreScarichi; }
  double GiacenzaInizialeDifettosi() const { return pGiacenzaInizialeDifettosi; }
  double QuantitaDifettosi() const { return pQuantitaDifettosi; }
  double QuantitaOrdinatoCli() const { return pQuantitaOrdinatoCli; }
  double QuantitaOrdinatoFor() const { return pQuantitaOrdinatoFor; }
  double UltimoPrezzoAcquisto() const { return pUltimoPrezzoAcquisto; }
  Date UltimaDataAcquisto() const { return pUltimaDataAcquisto; }
  Date UltimaDataVendita() const { return pUltimaDataVendita; }
  double PrezzoMedio() const { return pPrezzoMedio; }
  double PrezzoMedioPonderato() const { return pPrezzoMedioPonderato; }
  double QuantitaNoEcommerceCli() const { return pQuantitaNoEcommerceCli; }
  double QuantitaNoEcommerceFor() const { return pQuantitaNoEcommerceFor; }
  bool StatusNegativita() const { return pStatusNegativita; }
  const std::string& Ubicazione() const { return pUbicazione; }

  Transaction& TransactionRif() const { return *pTransactionRif; }

  // The TABX reader. The settings were read at construction; installing
  // another reader (not owned, must outlive the recalculator) changes none of
  // them.
  TTabXAccess* TabXAccess() const { return pTabXAccess; }
  void SetTabXAccess(TTabXAccess* Reader) { pTabXAccess = Reader; }

  // Take the location of an earlier period when the article's row has none
  // (TABX "RecuperoUbicazioni" exactly "1").
  bool FlagRecuperoUbicazioni = false;

  // Number of entries of the statement array.
  static constexpr int kNumeroIstruzioni = 18;

 private:
  void Inizializza();
  void AzzeraValori();
  // Statement `indice` of the array, created and prepared on first use.
  Statement& Istruzione(int indice);
  std::string TestoIstruzione(int indice) const;
  // Binds warehouse, code and extension, the parameters every article
  // statement shares.
  void ImpostaArticoloParametri(Statement& sql, const char* codice = "CODICEARTICOLO",
                                const char* estensione = "ESTENSIONECODICEART") const;
  // Binds the article and the effective period bounds, and the opening and
  // closing causals where the statement takes them.
  void ImpostaPeriodoParametri(Statement& sql) const;
  // Whether the period has an opening valuation: an opening period with a
  // start and an opening causal.
  bool ConValoreApertura() const;
  void LeggiValoreApertura(double& Prezzo, double& Quantita);
  void CalcolaPrezzoUltimoAcquisto();

  // The loads of the period average; a sum over no movements is absent.
  struct Carichi {
    std::optional<double> quantita;
    std::optional<double> valore;
  };
  static Carichi LeggiCarichi(Statement& sql, const char* quantita, const char* valore);
  void CalcolaMediaPeriodo(double& Prezzo, bool& Negativo);
  static void MediaPeriodo(double PrezzoApertura, double QuantitaApertura, const Carichi& Carichi, double& Prezzo,
                           bool& Negativo);

  // The moving average over movements in date order, from the opening
  // valuation.
  struct MediaMobile {
    double prezzo = 0;
    double quantita = 0;
    bool negativo = false;
    void Inizia(double Prezzo, double Quantita);
    // A movement of on-hand quantity `q` (signed) at price `p`.
    void Aggiungi(double q, double p);
  };
  void CalcolaMediaMobile(int indice, double& Prezzo, bool& Negativo);

  // A movement causal of CAUMAG1; NULL columns are empty.
  static constexpr int kMoltiplicatori = 8;
  struct CausaleMagazzino {
    std::string codice;
    // MOVIMENTAQPRESENTE, ...ACQUISTATA, ...VENDUTA, ...ALTRICARICHI,
    // ...ALTRISCARICHI, ...PRECARICATA, ...PRESCARICATA, ...DIFETTOSA.
    std::array<std::optional<int>, kMoltiplicatori> moltiplicatori;
    std::optional<int> nessunaOperazione;
    std::optional<int> ultimaVendita;
    std::optional<int> ultimoAcquisto;
    std::optional<int> prezzoMedio;
    std::optional<int> ultimoPrezzoAcquisto;
  };
  // A purchase whose price may be the last purchase price: its document's
  // date and line (0 and false when NULL) and its price.
  struct PrezzoAcquisto {
    Date documento;
    bool conRiga = false;
    std::int32_t riga = 0;
    std::optional<double> prezzo;
  };
  // The last purchase price among `acquisti` as statement 8 gives it for
  // pUltimaDataAcquisto; statement 8 itself when its answer depends on the
  // order in which the database returns equal lines.
  void PrezzoUltimoAcquisto(const std::vector<PrezzoAcquisto>& acquisti);
  // A movement of the weighted price: its date, on-hand quantity (signed by
  // the causal), price, and whether it takes part in the moving average.
  struct MovimentoPrezzo {
    Date data;
    double quantita = 0;
    double prezzo = 0;
    bool prezzoMedio = false;
  };
  void LeggiCausali();
  // The causal of `codice` (without trailing blanks), or null.
  const CausaleMagazzino* Causale(std::string_view codice) const;
  void ScriviProgMag();

  std::string pCodiceArticolo;
  std::string pEstensioneArticolo;
  MagazzinoPeriodo pPeriodo;
  std::int32_t pIDProgMag = 0;
  double pQuantitaPresente = 0;
  double pQuantitaAcquistata = 0;
  double pQuantitaVenduta = 0;
  double pQuantitaAltriCarichi = 0;
  double pQuantitaAltriScarichi = 0;
  double pQuantitaPreCarichi = 0;
  double pQuantitaPreScarichi = 0;
  double pGiacenzaInizialeDifettosi = 0;
  double pQuantitaDifettosi = 0;
  double pQuantitaOrdinatoCli = 0;
  double pQuantitaOrdinatoFor = 0;
  double pUltimoPrezzoAcquisto = 0;
  Date pUltimaDataAcquisto;
  Date pUltimaDataVendita;
  double pPrezzoMedio = 0;
  double pPrezzoMedioPonderato = 0;
  double pQuantitaNoEcommerceCli = 0;
  double pQuantitaNoEcommerceFor = 0;
  bool pStatusNegativita = false;
  std::string pUbicazione;

  Database* pDatabase;
  // Declared before the statements and the reader, so that they go first.
  // The caller's transaction, or one of its own rolled back when this goes
  // unless Calcola... committed it.
  TransazioneInUso pTransactionRif;
  std::unique_ptr<TTabXAccess> pTabXAccessProprio;
  TTabXAccess* pTabXAccess = nullptr;
  std::array<std::unique_ptr<Statement>, kNumeroIstruzioni> pSQLArray;

  // CAUMAG1 by code without trailing blanks, read by the first full
  // calculation and kept for the recalculator's life (its transaction's).
  std::map<std::string, CausaleMagazzino, std::less<>> pCausali;
  bool pCausaliLette = false;

  std::string pCausaleApertura;
  std::string pCausaleChiusura;
  std::int32_t pMetodoCalcoloPrezzoMedio = 0;
  std::int32_t pCriteriCalcoloPrMedPonderato = 0;
};

}  // namespace corvan
