// The full recalculation against a reference kept in this file: the
// recalculation as it was done with one statement per sum, last date and
// price (the movement sums, the order sums, the last sale date, the last
// purchase date and price, the opening valuation before each price, the
// period's loads, the moving-average movements and the weighted-price
// movements read apart), with the same arithmetic. For every article of the
// demo company and of generated warehouses, every period and a table of
// settings, the PROGMAG row the recalculator writes is compared column by
// column, doubles to the last bit, with the row the reference computes.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "db/Database.h"
#include "db/Statement.h"
#include "db/Transaction.h"
#include "db/archivio/Transazioni.h"
#include "stock/ConfrontoTolleranza.h"
#include "stock/MagazzinoDiProva.h"
#include "stock/TRicalcoloProgMag.h"
#include "support/DemoDatabases.h"

namespace corvan::test {
namespace {

// --- The reference: one statement per value, as the recalculation ran them ---

constexpr const char* kRifLeggiProgMag =
    "SELECT ID, COALESCE(GIACENZAINIZIALEDIF,0) AS GIACENZAINIZIALEDIF, UBICAZIONE FROM PROGMAG "
    "WHERE MAGAZZINO=:MAGAZZINO AND IDAPERTURA=:IDAPERTURA AND CODICE=:CODICEARTICOLO "
    "AND COALESCE(ESTENSIONE,'')=:ESTENSIONECODICEART";
// CAUMAG1 columns act as multipliers of the quantity: a movement of 5 whose causal has 1 for sold
// and -1 for present adds 5 to VENDUTA and takes 5 from PRESENTE. The inner join drops movements
// whose causal is NULL or has no row in CAUMAG1, and a NULL date fails both bounds. The text ends
// inside the WHERE clause so that Calcola can append the condition on the closing causal.
constexpr const char* kRifQuantitaMovMag =
    "SELECT COALESCE(SUM(A.QUANTITA*B.MOVIMENTAQPRESENTE),0) AS PRESENTE, "
    "COALESCE(SUM(A.QUANTITA*B.MOVIMENTAQACQUISTATA),0) AS ACQUISTATA, "
    "COALESCE(SUM(A.QUANTITA*B.MOVIMENTAQVENDUTA),0) AS VENDUTA, "
    "COALESCE(SUM(A.QUANTITA*B.MOVIMENTAQALTRICARICHI),0) AS ALTRI_CARICHI, "
    "COALESCE(SUM(A.QUANTITA*B.MOVIMENTAQALTRISCARICHI),0) AS ALTRI_SCARICHI, "
    "COALESCE(SUM(A.QUANTITA*B.MOVIMENTAQPRECARICATA),0) AS PRECARICATA, "
    "COALESCE(SUM(A.QUANTITA*B.MOVIMENTAQPRESCARICATA),0) AS PRESCARICATA, "
    "COALESCE(SUM(A.QUANTITA*B.MOVIMENTAQDIFETTOSA),0) AS DIFETTOSA "
    "FROM MOVMAG A INNER JOIN CAUMAG1 B ON A.CAUSALE=B.CODICE "
    "WHERE A.MAGAZZINO=:MAGAZZINO AND A.CODICEARTICOLO=:CODICEARTICOLO "
    "AND COALESCE(A.ESTENSIONECODICEART,'')=:ESTENSIONECODICEART "
    "AND A.DATA>=:DATA_INIZIO AND A.DATA<=:DATA_FINE AND COALESCE(B.NESSUNAOPERAZIONE,0)=0";
// What counts is the open remainder of a line, ordered less fulfilled less cancelled: 10, 4 and 1
// give 5, and a NULL cancelled quantity gives 6. The e-commerce sums multiply the same remainder
// by the line's NOECOMMERCE flag. Only an upper date bound applies, so orders placed before the
// period still count in it.
constexpr const char* kRifQuantitaMovOrd =
    "SELECT SUM((COALESCE(A.QUANTITAORDINATA,0)-COALESCE(A.QUANTITAEVASA,0)-COALESCE(A.QUANTITAANNULLATA,0))"
    "*COALESCE(B.INCORDFORCONQORD,0)) AS ACQUISTATA, "
    "SUM((COALESCE(A.QUANTITAORDINATA,0)-COALESCE(A.QUANTITAEVASA,0)-COALESCE(A.QUANTITAANNULLATA,0))"
    "*COALESCE(B.INCORDCLICONQORD,0)) AS VENDUTA, "
    "SUM((COALESCE(A.QUANTITAORDINATA,0)-COALESCE(A.QUANTITAEVASA,0)-COALESCE(A.QUANTITAANNULLATA,0))"
    "*COALESCE(B.INCORDFORCONQORD,0)*COALESCE(A.NOECOMMERCE,0)) AS NO_ECOMMERCEFOR, "
    "SUM((COALESCE(A.QUANTITAORDINATA,0)-COALESCE(A.QUANTITAEVASA,0)-COALESCE(A.QUANTITAANNULLATA,0))"
    "*COALESCE(B.INCORDCLICONQORD,0)*COALESCE(A.NOECOMMERCE,0)) AS NO_ECOMMERCECLI "
    "FROM MOVORD A INNER JOIN CAUORD B ON A.CAUSALE=B.CODICE "
    "WHERE A.MAGAZZINO=:MAGAZZINO AND A.CODICEARTICOLO=:CODICEARTICOLO "
    "AND COALESCE(A.ESTENSIONECODICEART,'')=:ESTENSIONECODICEART AND A.DATA<=:DATA";
// There is no date bound here, so the last sale date is the same whichever period is calculated.
// MAX without GROUP BY returns one row even with no match, holding NULL.
constexpr const char* kRifUltimaVendita =
    "SELECT MAX(A.DATA) AS ULTIMADATAVENDITA FROM MOVMAG A INNER JOIN CAUMAG1 B ON A.CAUSALE=B.CODICE "
    "WHERE A.MAGAZZINO=:MAGAZZINO AND A.CODICEARTICOLO=:CODICEARTICOLO "
    "AND COALESCE(A.ESTENSIONECODICEART,'')=:ESTENSIONECODICEART AND B.AGGIORNADATAULTIMAVEND=1";
// This takes the document date RIFDATADOC, not the movement date DATA, and like the last sale it
// ignores the period.
constexpr const char* kRifUltimoAcquisto =
    "SELECT MAX(A.RIFDATADOC) AS ULTIMADATAACQUISTO FROM MOVMAG A INNER JOIN CAUMAG1 B ON A.CAUSALE=B.CODICE "
    "WHERE A.MAGAZZINO=:MAGAZZINO AND A.CODICEARTICOLO=:CODICEARTICOLO "
    "AND COALESCE(A.ESTENSIONECODICEART,'')=:ESTENSIONECODICEART AND B.AGGIORNADATAULTIMOACQ=1";
// The causal flag tested here, AGGIORNAULTIMOPACQ, is not the one that selects the date, so a date
// can be found without a price. The caller reads the first row only, which is the highest document
// line number of that day.
constexpr const char* kRifPrezzoUltimoAcquisto =
    "SELECT A.PREZZO AS ULTIMOPRACQUISTO FROM MOVMAG A INNER JOIN CAUMAG1 B ON A.CAUSALE=B.CODICE "
    "WHERE A.MAGAZZINO=:MAGAZZINO AND A.CODICEARTICOLO=:CODICEARTICOLO "
    "AND COALESCE(A.ESTENSIONECODICEART,'')=:ESTENSIONECODICEART AND A.RIFDATADOC=:RIFDATADOC "
    "AND B.AGGIORNAULTIMOPACQ=1 GROUP BY A.PREZZO, A.RIFNRIGADOC ORDER BY A.RIFNRIGADOC DESC";
constexpr const char* kRifValoreApertura =
    "SELECT SUM(QUANTITA) AS QUANTITA, (CAST((SUM(PREZZO*IIF(COALESCE(QUANTITA,0)=0,1,QUANTITA)) / "
    "NULLIF(SUM(IIF(COALESCE(QUANTITA,0)=0,1,QUANTITA)),0)) AS DECIMAL(15,3))) AS PREZZO FROM MOVMAG "
    "WHERE MAGAZZINO=:MAGAZZINO AND CAUSALE=:CAUSALEAPERTURA AND DATA=:DATA AND CODICEARTICOLO=:CODICEARTICOLO "
    "AND COALESCE(ESTENSIONECODICEART,'')=:ESTENSIONECODICEART";
// The multiplier only selects the loads here; the quantity is summed as it stands, not multiplied
// by it. A movement with a NULL price adds to QTA but not to VALORE, because SUM skips the NULL
// product.
constexpr const char* kRifCarichiPeriodo =
    "SELECT SUM(A.QUANTITA) AS QTA, SUM(A.QUANTITA*A.PREZZO) AS VALORE "
    "FROM MOVMAG A INNER JOIN CAUMAG1 B ON A.CAUSALE=B.CODICE "
    "WHERE A.MAGAZZINO=:MAGAZZINO AND A.CODICEARTICOLO=:CODICEARTICOLO "
    "AND COALESCE(A.ESTENSIONECODICEART,'')=:ESTENSIONECODICEART "
    "AND A.DATA>=:DATA_INIZIO AND A.DATA<=:DATA_FINE AND B.AGGIORNAPREZZOMEDIO=1 AND B.MOVIMENTAQPRESENTE>0 "
    "AND COALESCE(B.NESSUNAOPERAZIONE,0)=0";
// QTA carries the sign of the causal's multiplier, so loads come out positive and unloads
// negative. The text stops before its last conditions because MediaMobile inserts the optional
// ones between this part and kRifMediaMobileFine.
constexpr const char* kRifMediaMobile =
    "SELECT A.DATA, A.PREZZO, (A.QUANTITA*COALESCE(B.MOVIMENTAQPRESENTE,0)) AS QTA "
    "FROM MOVMAG A LEFT JOIN CAUMAG1 B ON A.CAUSALE=B.CODICE "
    "WHERE A.MAGAZZINO=:MAGAZZINO AND A.CODICEARTICOLO=:CODICEARTICOLO "
    "AND COALESCE(A.ESTENSIONECODICEART,'')=:ESTENSIONECODICEART "
    "AND A.DATA>=:DATA_INIZIO AND A.DATA<=:DATA_FINE";
// This must be appended last, since it holds the ORDER BY. Its first condition also removes
// movements without a CAUMAG1 row, which the LEFT JOIN lets through with a multiplier coalesced to
// 0. The sort key is the day alone, and the moving average depends on the sequence in which rows
// arrive.
constexpr const char* kRifMediaMobileFine =
    " AND COALESCE(B.MOVIMENTAQPRESENTE,0)<>'0' AND ((B.NESSUNAOPERAZIONE IS NULL) OR (B.NESSUNAOPERAZIONE='0')) "
    "ORDER BY A.DATA";
// The join supplies the opening date, so the row picked is the one of the latest opening strictly
// before DATA that has a location. Rows with a NULL location are passed over in favour of older
// openings.
constexpr const char* kRifUbicazionePrecedente =
    "SELECT FIRST 1 A.UBICAZIONE FROM PROGMAG A INNER JOIN APERTUREMAG B "
    "ON A.MAGAZZINO=B.MAGAZZINO AND A.IDAPERTURA=B.IDAPERTURA "
    "WHERE A.MAGAZZINO=:MAGAZZINO AND A.CODICE=:CODICEARTICOLO AND COALESCE(A.ESTENSIONE,'')=:ESTENSIONECODICEART "
    "AND A.UBICAZIONE IS NOT NULL AND B.DATAAPERTURA<:DATA ORDER BY B.DATAAPERTURA DESC";

// The five TABX settings of the recalculation.
struct Impostazioni {
  // Used only in the trace of a failed comparison; it is not written to TABX.
  std::string name;
  // When empty, no TABX row is inserted, the opening valuation stays at zero and no movement is
  // excluded as an opening.
  std::string causaleApertura;
  // When empty, no TABX row is inserted and closing movements are summed like the others.
  std::string causaleChiusura;
  // 0 is the period average, 1 the moving average over causals that update the average price. With
  // any other value the reference leaves prezzoMedio at 0.
  int metodo = 0;
  // 1 restricts the weighted price to causals with AGGIORNAPREZZOMEDIO=1; otherwise every causal
  // that moves the present quantity takes part.
  int criterio = 0;
  // Allows the location to be taken from an earlier opening when the stored row has none.
  bool recupero = false;
};

// An opening of 0 means that the period belongs to no opening, which also switches off the opening
// valuation.
struct Periodo {
  int magazzino = 0;
  int apertura = 0;
  Date inizio;  // zero: open
  Date fine;    // zero: open
};

// A PROGMAG row as stored; NULL columns are empty optionals.
struct Riga {
  // 0 stands for no row: in the expected values none was stored yet, in the written ones none was
  // found.
  int id = 0;
  int magazzino = 0;
  int apertura = 0;
  std::string codice;
  // An optional keeps NULL apart from an empty string, so a column written as '' where NULL is
  // expected counts as a difference.
  std::optional<std::string> estensione;
  double presente = 0, acquistata = 0, venduta = 0, altriCarichi = 0, altriScarichi = 0, precaricata = 0,
         prescaricata = 0, difettosa = 0, giacenzaInizialeDif = 0, ultimoPrezzoAcquisto = 0, ordiniCli = 0,
         ordiniFor = 0, prezzoMedio = 0, prezzoMedioPonderato = 0, noEcommerceCli = 0, noEcommerceFor = 0;
  std::optional<Date> ultimaDataAcquisto;
  std::optional<Date> ultimaDataVendita;
  int statusNegativita = 0;
  std::optional<std::string> ubicazione;
};

// The expected row holds NULL, not '', for an empty extension or location.
std::optional<std::string> TestoONull(const std::string& testo) {
  return testo.empty() ? std::nullopt : std::optional<std::string>(testo);
}
std::optional<Date> DataONull(const Date& data) { return data.IsZero() ? std::nullopt : std::optional<Date>(data); }

// The recalculation of one article with a statement per value.
class Riferimento {
 public:
  // Open ends become the first and last representable days, so the same statements serve bounded
  // and open periods without changing their text. Later code recognises an open start by comparing
  // with 1/1/1. The settings and the period are kept by reference and must outlive this object.
  Riferimento(Database& db, Transaction& t, const Impostazioni& imp, const Periodo& periodo)
      : db_(db), t_(t), imp_(imp), p_(periodo) {
    inizio_ = p_.inizio.IsZero() ? Date{1, 1, 1} : p_.inizio;
    fine_ = p_.fine.IsZero() ? Date{9999, 12, 31} : p_.fine;
  }

  // Builds the expected row by reading alone; it writes nothing. It has to run while the stored
  // PROGMAG row is still untouched, because the ID, the initial defective stock and the location
  // come from there. Without a stored row these stay 0, 0 and empty.
  Riga Calcola(const std::string& codice, const std::string& estensione) {
    codice_ = codice;
    estensione_ = estensione;
    Riga r;
    r.magazzino = p_.magazzino;
    r.apertura = p_.apertura;
    r.codice = codice;
    r.estensione = TestoONull(estensione);
    std::string ubicazione;
    {
      Statement s = Articolo(kRifLeggiProgMag);
      s.SetInt32("IDAPERTURA", p_.apertura);
      s.Execute();
      if (!s.Eof()) {
        r.id = s.AsInteger("ID");
        r.giacenzaInizialeDif = s.AsDouble("GIACENZAINIZIALEDIF");
        ubicazione = s.AsString("UBICAZIONE");
      }
    }
    {
      std::string testo = kRifQuantitaMovMag;
      // The condition and its parameter are added under the same test, so the parameter is set
      // only when the text contains it.
      if (!imp_.causaleChiusura.empty()) testo += " AND COALESCE(A.CAUSALE,'')<>:CAUSALECHIUSURA";
      Statement s = Articolo(testo);
      Periodo_(s);
      if (!imp_.causaleChiusura.empty()) s.SetString("CAUSALECHIUSURA", imp_.causaleChiusura);
      s.Execute();
      r.presente = s.AsDouble("PRESENTE");
      r.acquistata = s.AsDouble("ACQUISTATA");
      r.venduta = s.AsDouble("VENDUTA");
      r.altriCarichi = s.AsDouble("ALTRI_CARICHI");
      r.altriScarichi = s.AsDouble("ALTRI_SCARICHI");
      r.precaricata = s.AsDouble("PRECARICATA");
      r.prescaricata = s.AsDouble("PRESCARICATA");
      // The initial defective stock is kept in PROGMAG and not in the movements, so it is added
      // here: 2 stored and 3 moved give 5.
      r.difettosa = s.AsDouble("DIFETTOSA") + r.giacenzaInizialeDif;
    }
    {
      Statement s = Articolo(kRifQuantitaMovOrd);
      s.SetDate("DATA", fine_);
      s.Execute();
      r.ordiniCli = s.AsDouble("VENDUTA");
      r.ordiniFor = s.AsDouble("ACQUISTATA");
      r.noEcommerceCli = s.AsDouble("NO_ECOMMERCECLI");
      r.noEcommerceFor = s.AsDouble("NO_ECOMMERCEFOR");
    }
    {
      Statement s = Articolo(kRifUltimaVendita);
      s.Execute();
      r.ultimaDataVendita = DataONull(s.Eof() ? Date{} : s.AsDate("ULTIMADATAVENDITA"));
    }
    Date acquisto;
    {
      Statement s = Articolo(kRifUltimoAcquisto);
      s.Execute();
      acquisto = s.Eof() ? Date{} : s.AsDate("ULTIMADATAACQUISTO");
      r.ultimaDataAcquisto = DataONull(acquisto);
    }
    // Without a purchase date there is no day to search, and the last purchase price stays 0.
    if (!acquisto.IsZero()) {
      Statement s = Articolo(kRifPrezzoUltimoAcquisto);
      s.SetDate("RIFDATADOC", acquisto);
      s.Execute();
      if (!s.Eof()) r.ultimoPrezzoAcquisto = s.AsDouble("ULTIMOPRACQUISTO");
    }

    // Both average methods clear this flag when they start, so a value left by one does not reach
    // the next.
    bool negativo = false;
    if (imp_.metodo == 0) {
      MediaPeriodo(r.prezzoMedio, negativo);
    } else if (imp_.metodo == 1) {
      MediaMobile(true, r.prezzoMedio, negativo);
    }
    // The weighted price is calculated for every method, and after the average price. As
    // MediaMobile resets the flag on entry, statusNegativita reflects this pass and not the one
    // for prezzoMedio.
    MediaMobile(imp_.criterio == 1, r.prezzoMedioPonderato, negativo);
    r.statusNegativita = negativo ? 1 : 0;

    // A location in the stored row wins; recovery only fills a gap.
    if (ubicazione.empty() && imp_.recupero) {
      Statement s = Articolo(kRifUbicazionePrecedente);
      // The search goes back from the start of the period. With an open start nothing could
      // precede it, so the end is used; with both ends open that is 9999-12-31, which admits
      // openings of any earlier date.
      s.SetDate("DATA", inizio_ == Date{1, 1, 1} ? fine_ : inizio_);
      s.Execute();
      if (!s.Eof()) ubicazione = s.AsString("UBICAZIONE");
    }
    r.ubicazione = TestoONull(ubicazione);
    return r;
  }

 private:
  // Binds the three parameters shared by the reference's texts, so a text passed here must contain
  // all three names. Callers add their own parameters before executing.
  Statement Articolo(const std::string& testo) {
    Statement s(db_, t_, testo);
    s.SetInt32("MAGAZZINO", p_.magazzino);
    s.SetString("CODICEARTICOLO", codice_);
    s.SetString("ESTENSIONECODICEART", estensione_);
    return s;
  }
  void Periodo_(Statement& s) const {
    s.SetDate("DATA_INIZIO", inizio_);
    s.SetDate("DATA_FINE", fine_);
  }

  // Both outputs are zeroed first, so callers can use them even when no valuation applies.
  void ValoreApertura(double& prezzo, double& quantita) {
    prezzo = 0;
    quantita = 0;
    // A valuation needs an opening, a real start date and an opening causal. The movement must
    // also be dated exactly on the start day; opening movements of other days are not valued.
    if (p_.apertura == 0 || inizio_ == Date{1, 1, 1} || imp_.causaleApertura.empty()) return;
    Statement s = Articolo(kRifValoreApertura);
    s.SetString("CAUSALEAPERTURA", imp_.causaleApertura);
    s.SetDate("DATA", inizio_);
    s.Execute();
    if (!s.Eof()) {
      prezzo = s.AsDouble("PREZZO");
      quantita = s.AsDouble("QUANTITA");
    }
  }

  // Adds the period's loads to the opening value and divides once, ignoring unloads: an opening of
  // 10 at 2.00 and loads of 30 worth 90 give (20 + 90) / 40 = 2.75. Only the opening quantity can
  // set the negative flag here.
  void MediaPeriodo(double& prezzo, bool& negativo) {
    negativo = false;
    double p0 = 0, q0 = 0;
    ValoreApertura(p0, q0);
    // The sign is tested through the tolerance helper here, while MediaMobile compares directly
    // with zero. The two tests are not interchangeable when results must match exactly.
    if (ConfrontaConTolleranza(q0, 0) < 0) negativo = true;
    double valore = p0 * q0;
    double quantita = q0;
    std::string testo = kRifCarichiPeriodo;
    // The opening is already in p0 and q0, so its movements are left out of the loads to avoid
    // counting them twice.
    if (!imp_.causaleApertura.empty()) testo += " AND A.CAUSALE<>:CAUSALEAPERTURA";
    if (!imp_.causaleChiusura.empty()) testo += " AND A.CAUSALE<>:CAUSALECHIUSURA";
    Statement s = Articolo(testo);
    Periodo_(s);
    Causali(s);
    s.Execute();
    if (!s.Eof()) {
      // With no matching load the sums are NULL, and the opening quantity and value stand
      // unchanged.
      if (!s.IsNull("QTA")) quantita += s.AsDouble("QTA");
      if (!s.IsNull("VALORE")) valore += s.AsDouble("VALORE");
    }
    // The division takes place only for a quantity above zero; otherwise the value is returned
    // undivided, which is 0 when there is neither opening nor load.
    prezzo = ConfrontaConTolleranza(quantita, 0) > 0 ? valore / quantita : valore;
  }

  // Walks the movements by date, carrying a running quantity and price that start from the
  // opening. With 10 at 2.00, a load of 10 at 3.00 gives (30 + 20) / 20 = 2.50; a sale of 5 then
  // leaves 2.50 and a quantity of 15.
  void MediaMobile(bool soloPrezzoMedio, double& prezzo, bool& negativo) {
    negativo = false;
    double quantita = 0;
    ValoreApertura(prezzo, quantita);
    if (quantita < 0) negativo = true;
    std::string testo = kRifMediaMobile;
    if (soloPrezzoMedio) testo += " AND B.AGGIORNAPREZZOMEDIO=1";
    if (!imp_.causaleChiusura.empty()) testo += " AND B.CODICE<>:CAUSALECHIUSURA";
    if (!imp_.causaleApertura.empty()) testo += " AND B.CODICE<>:CAUSALEAPERTURA";
    testo += kRifMediaMobileFine;
    Statement s = Articolo(testo);
    Periodo_(s);
    Causali(s);
    for (s.Execute(); !s.Eof(); s.Fetch()) {
      const double q = s.AsDouble("QTA");
      const double p = s.AsDouble("PREZZO");
      // The stock would end below zero: the price is kept and only the flag is raised.
      if (quantita + q < 0) {
        negativo = true;
      } else if (quantita < 0) {
        // The stock was negative and this movement brings it to zero or above, so the old price is
        // dropped for the movement's own: from -3, a load of 5 at 4.00 gives a price of 4.00 and a
        // quantity of 2.
        prezzo = p;
        negativo = true;
      } else if (q >= 0.01) {
        // The price is narrowed to float before it is weighted, so 0.35 enters as about
        // 0.349999994. The cast and the order of the operations must stay as they are, because the
        // result is compared for exact equality. Unloads and loads under 0.01 do not get here and
        // leave the price alone.
        prezzo = (q * static_cast<double>(static_cast<float>(p)) + prezzo * quantita) / (q + quantita);
      }
      // The quantity advances in every case, including movements too small to change the price.
      quantita += q;
    }
  }

  // Serves the two averages, which append both causal conditions under these same tests. A text
  // with only one of the conditions needs its own binding, as in Calcola.
  void Causali(Statement& s) const {
    if (!imp_.causaleApertura.empty()) s.SetString("CAUSALEAPERTURA", imp_.causaleApertura);
    if (!imp_.causaleChiusura.empty()) s.SetString("CAUSALECHIUSURA", imp_.causaleChiusura);
  }

  Database& db_;
  Transaction& t_;
  const Impostazioni& imp_;
  const Periodo& p_;
  Date inizio_, fine_;
  std::string codice_, estensione_;
};

// --- Test support ---

Riga LeggiRiga(Database& db, Transaction& t, int id) {
  // A missing row comes back as a default Riga with ID 0, which Confronta reports as not written.
  Statement s(db, t, "SELECT * FROM PROGMAG WHERE ID=:ID");
  s.SetInt32("ID", id);
  s.Execute();
  Riga r;
  if (s.Eof()) return r;
  // These two helpers keep a stored NULL apart from an empty text or a zero date.
  auto testo = [&](const char* c) { return s.IsNull(c) ? std::nullopt : std::optional<std::string>(s.AsString(c)); };
  auto data = [&](const char* c) { return s.IsNull(c) ? std::nullopt : std::optional<Date>(s.AsDate(c)); };
  r.id = s.AsInteger("ID");
  r.magazzino = s.AsInteger("MAGAZZINO");
  r.apertura = s.AsInteger("IDAPERTURA");
  r.codice = s.AsString("CODICE");
  r.estensione = testo("ESTENSIONE");
  r.presente = s.AsDouble("QUANTITAPRESENTE");
  r.acquistata = s.AsDouble("QACQUISTATA");
  r.venduta = s.AsDouble("QVENDUTA");
  r.altriCarichi = s.AsDouble("QALTRICARICHI");
  r.altriScarichi = s.AsDouble("QALTRISCARICHI");
  r.precaricata = s.AsDouble("QPRECARICATA");
  r.prescaricata = s.AsDouble("QPRESCARICATA");
  r.difettosa = s.AsDouble("QUANTITADIFETT");
  r.giacenzaInizialeDif = s.AsDouble("GIACENZAINIZIALEDIF");
  r.ultimoPrezzoAcquisto = s.AsDouble("ULTIMOPREZZOACQUISTO");
  r.ultimaDataAcquisto = data("ULTIMADATAACQUISTO");
  r.ultimaDataVendita = data("ULTIMADATAVENDITA");
  r.ordiniCli = s.AsDouble("ORDINICLI");
  r.ordiniFor = s.AsDouble("ORDINIFOR");
  r.prezzoMedio = s.AsDouble("PREZZOMEDIO");
  r.prezzoMedioPonderato = s.AsDouble("PREZZOMEDIOPONDERATO");
  r.noEcommerceCli = s.AsDouble("QNOECOMMERCECLI");
  r.noEcommerceFor = s.AsDouble("QNOECOMMERCEFOR");
  r.statusNegativita = s.AsInteger("STATUSNEGATIVITA");
  r.ubicazione = testo("UBICAZIONE");
  return r;
}

// Dates are compared as text, so a failure shows readable values such as NULL against 2025-3-10.
std::string Testo(const std::optional<Date>& d) {
  if (!d) return "NULL";
  return std::to_string(d->year) + "-" + std::to_string(d->month) + "-" + std::to_string(d->day);
}

// Every column; the ID only when the reference found a stored row (a new one
// takes the generator's next value).
void Confronta(const Riga& attesa, const Riga& scritta, const std::string& caso) {
  SCOPED_TRACE(caso);
  // ASSERT leaves only this function, so the remaining articles are still compared after a missing
  // row.
  ASSERT_NE(scritta.id, 0) << "no row written";
  if (attesa.id != 0) {
    EXPECT_EQ(scritta.id, attesa.id);
  }
  EXPECT_EQ(scritta.magazzino, attesa.magazzino);
  EXPECT_EQ(scritta.apertura, attesa.apertura);
  EXPECT_EQ(scritta.codice, attesa.codice);
  EXPECT_EQ(scritta.estensione, attesa.estensione);
  // EXPECT_EQ on doubles has no tolerance, so even a sum taken in another order can fail here.
  // EXPECT lets the other columns be reported too.
  EXPECT_EQ(scritta.presente, attesa.presente);
  EXPECT_EQ(scritta.acquistata, attesa.acquistata);
  EXPECT_EQ(scritta.venduta, attesa.venduta);
  EXPECT_EQ(scritta.altriCarichi, attesa.altriCarichi);
  EXPECT_EQ(scritta.altriScarichi, attesa.altriScarichi);
  EXPECT_EQ(scritta.precaricata, attesa.precaricata);
  EXPECT_EQ(scritta.prescaricata, attesa.prescaricata);
  EXPECT_EQ(scritta.difettosa, attesa.difettosa);
  EXPECT_EQ(scritta.giacenzaInizialeDif, attesa.giacenzaInizialeDif);
  EXPECT_EQ(scritta.ultimoPrezzoAcquisto, attesa.ultimoPrezzoAcquisto);
  EXPECT_EQ(Testo(scritta.ultimaDataAcquisto), Testo(attesa.ultimaDataAcquisto));
  EXPECT_EQ(Testo(scritta.ultimaDataVendita), Testo(attesa.ultimaDataVendita));
  EXPECT_EQ(scritta.ordiniCli, attesa.ordiniCli);
  EXPECT_EQ(scritta.ordiniFor, attesa.ordiniFor);
  EXPECT_EQ(scritta.prezzoMedio, attesa.prezzoMedio);
  EXPECT_EQ(scritta.prezzoMedioPonderato, attesa.prezzoMedioPonderato);
  EXPECT_EQ(scritta.noEcommerceCli, attesa.noEcommerceCli);
  EXPECT_EQ(scritta.noEcommerceFor, attesa.noEcommerceFor);
  EXPECT_EQ(scritta.statusNegativita, attesa.statusNegativita);
  EXPECT_EQ(scritta.ubicazione, attesa.ubicazione);
}

// The settings in `t` only (rolled back with it).
void ImpostaTabX(Database& db, Transaction& t, const Impostazioni& imp) {
  {
    // Settings already in the database are removed first, so that one not inserted below is really
    // absent for the recalculator.
    Statement s(db, t,
                "DELETE FROM TABX WHERE NOME IN ('CausaleApertura', 'CausaleChiusura', 'MetodoCalcoloPrezzoMedio', "
                "'CriteriCalcoloPrMedPonderato', 'RecuperoUbicazioni')");
    s.Execute();
  }
  int codice = 900001;
  // Captures the counter by reference, so each inserted row takes the next code, from 900001 to at
  // most 900005.
  auto inserisci = [&](const char* nome, const std::string& testo) {
    Statement s(db, t, "INSERT INTO TABX (CODICE, NOME, TESTO, UTENTE) VALUES (:CODICE, :NOME, :TESTO, NULL)");
    s.SetInt32("CODICE", codice++);
    s.SetString("NOME", nome);
    s.SetString("TESTO", testo);
    s.Execute();
  };
  // An empty causal is represented by a missing row, not by a row with empty text.
  if (!imp.causaleApertura.empty()) inserisci("CausaleApertura", imp.causaleApertura);
  if (!imp.causaleChiusura.empty()) inserisci("CausaleChiusura", imp.causaleChiusura);
  inserisci("MetodoCalcoloPrezzoMedio", std::to_string(imp.metodo));
  inserisci("CriteriCalcoloPrMedPonderato", std::to_string(imp.criterio));
  inserisci("RecuperoUbicazioni", imp.recupero ? "1" : "0");
}

// Every article (code, extension) with a movement, an order line or a row in
// the warehouse.
std::vector<std::pair<std::string, std::string>> Articoli(Database& db, Transaction& t, int magazzino) {
  // UNION removes duplicates, and the COALESCE makes a NULL and an empty extension the same
  // article, so each pair is compared once per period.
  Statement s(db, t,
              "SELECT CODICEARTICOLO, COALESCE(ESTENSIONECODICEART,'') FROM MOVMAG WHERE MAGAZZINO=:M "
              "UNION SELECT CODICEARTICOLO, COALESCE(ESTENSIONECODICEART,'') FROM MOVORD WHERE MAGAZZINO=:M "
              "UNION SELECT CODICE, COALESCE(ESTENSIONE,'') FROM PROGMAG WHERE MAGAZZINO=:M");
  s.SetInt32("M", magazzino);
  std::vector<std::pair<std::string, std::string>> articoli;
  // Rows without an article code are skipped. The list is read to the end before the caller starts
  // writing PROGMAG rows.
  for (s.Execute(); !s.Eof(); s.Fetch())
    if (!s.IsNull(0)) articoli.emplace_back(s.AsString(0), s.AsString(1));
  return articoli;
}

// Each setting, for every period and article: the reference first (it reads
// the stored row before the recalculator writes it), then the recalculator's
// write, in one transaction per setting that is rolled back.
void ConfrontaTutto(Database& db, const std::vector<Impostazioni>& impostazioni, const std::vector<Periodo>& periodi,
                    const std::string& soloArticolo = {}) {
  // Counts the comparisons, so that an empty article list or a filter without matches fails
  // instead of passing with nothing compared.
  int confronti = 0;
  for (const Impostazioni& imp : impostazioni) {
    auto t = TransazioneConcorrente(db);
    ImpostaTabX(db, *t, imp);
    for (const Periodo& p : periodi) {
      // Read again for each period because the transaction already holds rows written for the
      // earlier ones. Two periods with the same warehouse and opening share a row, so the later
      // one starts from what the earlier one wrote.
      auto articoli = Articoli(db, *t, p.magazzino);
      // Created after the settings are in place, and one object serves all articles of the period.
      // A value carried over from the previous article would therefore show up as a difference.
      TRicalcoloProgMag ricalcolo(db, *t);
      ricalcolo.ImpostaMagazzinoPeriodo(p.magazzino, p.apertura, p.inizio, p.fine);
      for (const auto& [codice, estensione] : articoli) {
        if (!soloArticolo.empty() && codice != soloArticolo) continue;
        const std::string caso = imp.name + " warehouse " + std::to_string(p.magazzino) + " period " +
                                 std::to_string(p.apertura) + " article '" + codice + "' / '" + estensione + "'";
        Riferimento riferimento(db, *t, imp, p);
        const Riga attesa = riferimento.Calcola(codice, estensione);
        ricalcolo.ImpostaArticolo(codice, estensione);
        ricalcolo.CalcolaAggiorna(false);
        // The ID is asked for after the calculation, and the row is read back in the same
        // transaction, so what is compared is what was stored.
        Confronta(attesa, LeggiRiga(db, *t, ricalcolo.IDProgMag()), caso);
        ++confronti;
      }
    }
    // Undoes both the settings and the written rows, so every setting starts from the same data.
    t->Rollback();
  }
  EXPECT_GT(confronti, 0);
}

// Opening and closing causals set or not, the three average-price methods,
// both weighted-price criteria, location recovery on and off.
std::vector<Impostazioni> OgniImpostazione(const std::string& apertura, const std::string& chiusura) {
  // Four causal pairs, three methods and two criteria make 24 settings. Method 2 covers the case
  // in which neither average applies.
  std::vector<Impostazioni> tutte;
  for (const auto& [a, c] : {std::pair{apertura, chiusura}, std::pair{apertura, std::string()},
                             std::pair{std::string(), chiusura}, std::pair{std::string(), std::string()}})
    for (int metodo : {0, 1, 2})
      for (int criterio : {0, 1}) {
        // Recovery follows the parity instead of doubling the table: it is on for method and
        // criterion 0/0, 1/1 and 2/0, so it still meets each method and each criterion in both
        // states over the table.
        const bool recupero = (metodo + criterio) % 2 == 0;
        tutte.push_back({.name = "opening '" + a + "' closing '" + c + "' method " + std::to_string(metodo) +
                                 " criterion " + std::to_string(criterio) + (recupero ? " recovery" : ""),
                         .causaleApertura = a,
                         .causaleChiusura = c,
                         .metodo = metodo,
                         .criterio = criterio,
                         .recupero = recupero});
      }
  return tutte;
}

TEST(RicalcoloRiferimentoTest, DemoCompanyEveryArticleAndPeriod) {
  DemoDatabases demo;
  Database db = demo.OpenCompany();
  // The second and third periods differ only in their end, and so update the same rows one after
  // the other. The last has no opening and no bounds, so it runs without an opening valuation over
  // all dated movements.
  const std::vector<Periodo> periodi = {
      {.magazzino = 1, .apertura = 1, .inizio = Giorno(2024, 1, 1), .fine = Giorno(2024, 12, 31)},
      {.magazzino = 1, .apertura = 2, .inizio = Giorno(2025, 1, 1), .fine = {}},
      {.magazzino = 1, .apertura = 2, .inizio = Giorno(2025, 1, 1), .fine = Giorno(2025, 3, 10)},
      {.magazzino = 2, .apertura = 3, .inizio = Giorno(2025, 1, 1), .fine = {}},
      {.magazzino = 1, .apertura = 0, .inizio = {}, .fine = {}},
  };
  ConfrontaTutto(db, OgniImpostazione("APE", "CHI"), periodi);
}

// Articles of about sixty movements each, drawn by a fixed pseudo-random
// sequence in the database itself: every causal (one missing from CAUMAG1,
// and none), quantities and prices that are NULL, zero, tiny, negative or
// fractional, many movements on the same day, document dates and lines with
// ties and NULLs, movements before, in and after the periods, three spellings
// of an extension, two warehouses, order lines, stored rows with and without
// a location and an initial defective stock. A variable inside a statement
// of the block is written ": name", which the statement layer leaves alone
// (it takes ":name" for a parameter of its own).
constexpr const char* kGeneraArticoli = R"(EXECUTE BLOCK AS
  DECLARE s BIGINT = 12345;
  DECLARE a INTEGER = 0;
  DECLARE i INTEGER;
  DECLARE r INTEGER;
  DECLARE codice VARCHAR(30);
  DECLARE est VARCHAR(10);
  DECLARE causale VARCHAR(10);
  DECLARE q DOUBLE PRECISION;
  DECLARE p DOUBLE PRECISION;
  DECLARE d DATE;
BEGIN
  WHILE (a < 40) DO
  BEGIN
    codice = 'GEN' || a;
    est = DECODE(MOD(a, 4), 0, NULL, 1, '', 2, 'X', 'Y');
    i = 0;
    WHILE (i < 60) DO
    BEGIN
      s = MOD(s * 1103515245 + 12345, 2147483648);
      r = MOD(s / 16, 1000);
      causale = DECODE(MOD(r, 14), 0, 'APE', 1, 'CHI', 2, 'ACQ', 3, 'ACQ', 4, 'VEN', 5, 'VEN', 6, 'RET',
                       7, 'RDEC', 8, 'PCA', 9, 'PSV', 10, 'DIF', 11, 'NOP', 12, 'ZZZ', NULL);
      q = DECODE(MOD(r, 11), 0, NULL, 1, 0, 2, 0.005, 3, 0.01, 4, -3, (MOD(r, 37) + 1) * 0.25);
      p = DECODE(MOD(r, 13), 0, NULL, 1, 0, (MOD(r, 97) + 1) * 0.35);
      d = DATEADD(MOD(s / 1024, 40) * 30 DAY TO DATE '2023-06-15');
      IF (MOD(r, 9) = 0) THEN d = DATE '2025-01-01';
      IF (MOD(r, 23) = 0) THEN d = DATE '2024-01-01';
      IF (MOD(r, 29) = 0) THEN d = NULL;
      INSERT INTO MOVMAG (ID, MAGAZZINO, CAUSALE, DATA, CODICEARTICOLO, ESTENSIONECODICEART, QUANTITA, PREZZO,
                          RIFDATADOC, RIFNRIGADOC)
      VALUES (GEN_ID(IDMOVMAGCOUNTER, 1), IIF(MOD(: r, 17) = 0, 2, 1), : causale, : d, : codice,
              IIF(MOD(: r, 19) = 0 AND : est IS NULL, '', : est), : q, : p,
              IIF(MOD(: r, 7) = 0, NULL, DATEADD(MOD(: s / 4096, 6) * 90 DAY TO DATE '2023-06-01')),
              IIF(MOD(: r, 5) = 0, NULL, MOD(: s / 65536, 4)));
      i = i + 1;
    END
    IF (MOD(a, 3) = 0) THEN
      INSERT INTO MOVORD (ID, MAGAZZINO, CAUSALE, DATA, CODICEARTICOLO, ESTENSIONECODICEART, QUANTITAORDINATA,
                          QUANTITAEVASA, QUANTITAANNULLATA, NOECOMMERCE)
      VALUES (GEN_ID(IDMOVORDCOUNTER, 1), 1, IIF(MOD(: a, 2) = 0, 'OC', 'OF'), DATE '2025-03-01', : codice, : est,
              10, 4, IIF(MOD(: a, 5) = 0, NULL, 1), MOD(: a, 2));
    IF (MOD(a, 5) <> 4) THEN
      INSERT INTO PROGMAG (ID, MAGAZZINO, IDAPERTURA, CODICE, ESTENSIONE, GIACENZAINIZIALEDIF, UBICAZIONE)
      VALUES (GEN_ID(IDPROGMAGCOUNTER, 1), 1, 2, : codice, : est, MOD(: a, 3),
              IIF(MOD(: a, 2) = 0, NULL, 'U' || : a));
    IF (MOD(a, 3) <> 2) THEN
      INSERT INTO PROGMAG (ID, MAGAZZINO, IDAPERTURA, CODICE, ESTENSIONE, UBICAZIONE)
      VALUES (GEN_ID(IDPROGMAGCOUNTER, 1), 1, 1, : codice, : est, 'P' || : a);
    a = a + 1;
  END
END)";

// One article with 100,000 movements in 2025, a few hundred on each day:
// the opening, purchases, sales, other loads and unloads (not in the moving
// average) and a closing, with prices that differ within a day.
constexpr const char* kGeneraGrande = R"(EXECUTE BLOCK AS
  DECLARE i INTEGER = 0;
  DECLARE causale VARCHAR(10);
BEGIN
  INSERT INTO MOVMAG (ID, MAGAZZINO, CAUSALE, DATA, CODICEARTICOLO, QUANTITA, PREZZO)
  VALUES (GEN_ID(IDMOVMAGCOUNTER, 1), 1, 'APE', DATE '2025-01-01', 'BIG', 500, 3.2);
  WHILE (i < 99998) DO
  BEGIN
    causale = DECODE(MOD(i, 10), 0, 'RET', 1, 'ACQ', 2, 'VEN', 3, 'ACQ', 4, 'VEN', 5, 'RDEC', 6, 'ACQ', 7, 'VEN',
                     8, 'ACQ', 'VEN');
    INSERT INTO MOVMAG (ID, MAGAZZINO, CAUSALE, DATA, CODICEARTICOLO, QUANTITA, PREZZO, RIFDATADOC, RIFNRIGADOC)
    VALUES (GEN_ID(IDMOVMAGCOUNTER, 1), 1, : causale, DATEADD(MOD(: i * 7919, 364) DAY TO DATE '2025-01-01'), 'BIG',
            MOD(: i, 13) * 0.5 + 0.25, 2 + MOD(: i, 17) * 0.35, DATEADD(MOD(: i, 364) DAY TO DATE '2025-01-01'),
            MOD(: i, 50));
    i = i + 1;
  END
  INSERT INTO MOVMAG (ID, MAGAZZINO, CAUSALE, DATA, CODICEARTICOLO, QUANTITA, PREZZO)
  VALUES (GEN_ID(IDMOVMAGCOUNTER, 1), 1, 'CHI', DATE '2025-12-31', 'BIG', 100, 1);
  INSERT INTO PROGMAG (ID, MAGAZZINO, IDAPERTURA, CODICE) VALUES (GEN_ID(IDPROGMAGCOUNTER, 1), 1, 2, 'BIG');
END)";

TEST(RicalcoloRiferimentoTest, GeneratedArticlesEveryPeriod) {
  MagazzinoDiProva m;
  // Article number 5, for instance, is GEN5 with an empty extension: it gets a stored row for
  // opening 2 with initial defective stock 2 and location U5, but none for opening 1 and no order
  // line. GEN4 has only the row for opening 1, with location P4, so opening 2 finds nothing stored
  // at first.
  Exec(m.Db(), kGeneraArticoli);
  Exec(m.Db(), "INSERT INTO APERTUREMAG (MAGAZZINO, IDAPERTURA, DATAAPERTURA) VALUES (2, 3, DATE '2024-07-01')");
  // The second comparison below picks two of these by index, so reordering the list changes what
  // it covers. The last period has an open start and a fixed end, the case in which location
  // recovery searches back from the end.
  const std::vector<Periodo> periodi = {
      {.magazzino = 1, .apertura = 1, .inizio = Giorno(2024, 1, 1), .fine = Giorno(2024, 12, 31)},
      {.magazzino = 1, .apertura = 2, .inizio = Giorno(2025, 1, 1), .fine = Giorno(2025, 12, 31)},
      {.magazzino = 1, .apertura = 2, .inizio = Giorno(2025, 1, 1), .fine = {}},
      {.magazzino = 2, .apertura = 3, .inizio = Giorno(2024, 7, 1), .fine = {}},
      {.magazzino = 1, .apertura = 0, .inizio = {}, .fine = Giorno(2025, 6, 30)},
  };
  ConfrontaTutto(m.Db(), OgniImpostazione("APE", "CHI"), periodi);
  // Causals that are not in CAUMAG1 as the opening and the closing.
  ConfrontaTutto(m.Db(), OgniImpostazione("ZZZ", "ACQ"), {periodi[1], periodi[3]});
}

TEST(RicalcoloRiferimentoTest, ArticleWithOneHundredThousandMovements) {
  MagazzinoDiProva m;
  Exec(m.Db(), kGeneraGrande);
  // One opening, 99,998 generated movements and one closing. The check stops the test if the
  // script produced a different volume.
  ASSERT_EQ(QueryText(m.Db(), "SELECT COUNT(*) FROM MOVMAG WHERE CODICEARTICOLO = 'BIG'"), "100000");
  // The period average, the moving average over part of the weighted price's
  // movements (criterion 0: the other loads and unloads are only in the
  // latter), and over the same movements (criterion 1).
  const std::vector<Impostazioni> impostazioni = {
      {.name = "method 0 criterion 0", .causaleApertura = "APE", .causaleChiusura = "CHI", .metodo = 0},
      {.name = "method 1 criterion 0", .causaleApertura = "APE", .causaleChiusura = "CHI", .metodo = 1},
      {.name = "method 1 criterion 1",
       .causaleApertura = "APE",
       .causaleChiusura = "CHI",
       .metodo = 1,
       .criterio = 1},
  };
  // The filter keeps any other article of the test warehouse out, so the run is spent on the large
  // one.
  ConfrontaTutto(m.Db(), impostazioni,
                 {{.magazzino = 1, .apertura = 2, .inizio = Giorno(2025, 1, 1), .fine = Giorno(2025, 12, 31)}},
                 "BIG");
}

}  // namespace
}  // namespace corvan::test
