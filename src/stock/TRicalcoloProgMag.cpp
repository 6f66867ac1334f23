#include "stock/TRicalcoloProgMag.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>
#include <vector>

#include "base/ServiceLog.h"
#include "db/Database.h"
#include "db/DbError.h"
#include "db/Statement.h"
#include "db/archivio/TTabXAccess.h"
#include "db/Transaction.h"
#include "db/archivio/Transazioni.h"
#include "stock/ConfrontoTolleranza.h"
#include "stock/LimitiPeriodo.h"
#include "stock/MagazzinoPeriodo.h"
#include "stock/ProgMagSql.h"
#include "base/Text.h"

namespace corvan {

namespace {

using namespace progmag_sql;
// Stops the build when the array size and the count kept with the SQL differ; otherwise an index
// past the array would fail only at run time, in at().
static_assert(TRicalcoloProgMag::kNumeroIstruzioni == kNumeroIstruzioniRicalcolo);

// A TABX integer: 0 when empty or not a whole 32-bit number; blanks around it
// do not count.
std::int32_t InteroODefault(std::string_view testo) { return ReadInteger(testo, IntegerRule::ZeroIfNotNumber); }

// A code as the database compares it: trailing blanks do not count.
std::string SenzaBlanchiFinali(std::string_view codice) {
  const std::size_t fine = codice.find_last_not_of(' ');
  return std::string(fine == std::string_view::npos ? std::string_view() : codice.substr(0, fine + 1));
}

// A single-precision price, as the management system stores it in the
// moving-average step; the rest of the step stays in double.
double PrezzoSingolaPrecisione(double prezzo) { return static_cast<double>(static_cast<float>(prezzo)); }

}  // namespace

TRicalcoloProgMag::TRicalcoloProgMag(Database& Database, Transaction& Transaction)
    : pDatabase(&Database), pTransactionRif(TransazioneInUso::Prestata(Transaction)) {
  Inizializza();
}

TRicalcoloProgMag::TRicalcoloProgMag(Database& Database)
    : pDatabase(&Database),
      pTransactionRif(TransazioneInUso::Propria(TransazioneConcorrente(Database))) {
  Inizializza();
}

TRicalcoloProgMag::~TRicalcoloProgMag() {
  for (auto& sql : pSQLArray) sql.reset();
  // The reader holds a plain pointer to the transaction, so it too must be gone before the
  // transaction is.
  pTabXAccessProprio.reset();
  // Statements go before the transaction they run in; an own transaction then
  // rolls back what Calcola... did not commit.
}

void TRicalcoloProgMag::Inizializza() {
  pIDProgMag = 0;
  pUbicazione.clear();
  AzzeraValori();
  pCodiceArticolo.clear();
  pEstensioneArticolo.clear();
  pPeriodo = MagazzinoPeriodo{};

  if (pTabXAccess == nullptr) {
    pTabXAccessProprio = std::make_unique<TTabXAccess>();
    pTabXAccessProprio->SetDatabase(pDatabase);
    pTabXAccessProprio->SetTransaction(pTransactionRif.get());
    pTabXAccess = pTabXAccessProprio.get();
  }
  // The five settings in one exchange.
  const std::vector<std::string> valori = pTabXAccess->LeggiParametri({{"CausaleApertura", false},
                                                                        {"CausaleChiusura", false},
                                                                        {"MetodoCalcoloPrezzoMedio", false},
                                                                        {"CriteriCalcoloPrMedPonderato", false},
                                                                        {"RecuperoUbicazioni", false}});
  pCausaleApertura = valori[0];
  pCausaleChiusura = valori[1];
  pMetodoCalcoloPrezzoMedio = InteroODefault(valori[2]);
  pCriteriCalcoloPrMedPonderato = InteroODefault(valori[3]);
  FlagRecuperoUbicazioni = valori[4] == "1";
}

// Leaves out the row's ID, the location and the initial defective stock. CalcolaProgressivi calls
// this after the row has been loaded and still needs all three: without the ID the write would
// take a new one, and without the initial stock the defective total would be too low.
void TRicalcoloProgMag::AzzeraValori() {
  pQuantitaPresente = 0;
  pQuantitaAcquistata = 0;
  pQuantitaVenduta = 0;
  pQuantitaAltriCarichi = 0;
  pQuantitaAltriScarichi = 0;
  pQuantitaPreCarichi = 0;
  pQuantitaPreScarichi = 0;
  pQuantitaDifettosi = 0;
  pQuantitaOrdinatoCli = 0;
  pQuantitaOrdinatoFor = 0;
  pUltimoPrezzoAcquisto = 0;
  pUltimaDataAcquisto = Date{};
  pUltimaDataVendita = Date{};
  pPrezzoMedio = 0;
  pPrezzoMedioPonderato = 0;
  pQuantitaNoEcommerceCli = 0;
  pQuantitaNoEcommerceFor = 0;
  pStatusNegativita = false;
}

std::string TRicalcoloProgMag::TestoIstruzione(int indice) const {
  return TestoIstruzioneRicalcolo(indice, OpzioniTesto{.causaleApertura = !pCausaleApertura.empty(),
                                                       .causaleChiusura = !pCausaleChiusura.empty(),
                                                       .criterioPonderato = pCriteriCalcoloPrMedPonderato});
}

// A slot is filled only after a successful Prepare. Closing on every request also ends a cursor
// left open by a step that threw before its own Close, or by a write, which does not close. The
// same index gives the same object, so a caller must finish with one result before asking for it
// again.
Statement& TRicalcoloProgMag::Istruzione(int indice) {
  std::unique_ptr<Statement>& sql = pSQLArray.at(static_cast<std::size_t>(indice));
  if (!sql) {
    auto nuova = std::make_unique<Statement>(*pDatabase, *pTransactionRif, TestoIstruzione(indice));
    nuova->Prepare();
    sql = std::move(nuova);
  }
  sql->Close();
  return *sql;
}

// The parameter names differ between statements: those that use CODICE and ESTENSIONE pass them
// explicitly, the others take the defaults. An empty extension is bound as a string here, while
// ScriviProgMag binds it through SetStringOrNull.
void TRicalcoloProgMag::ImpostaArticoloParametri(Statement& sql, const char* codice, const char* estensione) const {
  sql.SetInt32("MAGAZZINO", pPeriodo.magazzino);
  sql.SetString(codice, pCodiceArticolo);
  sql.SetString(estensione, pEstensioneArticolo);
}

// Does not touch the selected article. Its ID still belongs to the former warehouse and period
// until ImpostaArticolo is called again.
void TRicalcoloProgMag::ImpostaMagazzinoPeriodo(std::int32_t Magazzino, std::int32_t IDApertura,
                                                const Date& DataInizio, const Date& DataFine) {
  pPeriodo =
      MagazzinoPeriodo{.magazzino = Magazzino, .apertura = IDApertura, .dataInizio = DataInizio, .dataFine = DataFine};
}

void TRicalcoloProgMag::ImpostaMagazzinoPeriodo(std::int32_t Magazzino, std::int32_t IDApertura,
                                                const Date& DataFine) {
  pPeriodo = PeriodoDaApertura(Istruzione(kIstrDataApertura), Magazzino, IDApertura, DataFine);
}

void TRicalcoloProgMag::ImpostaMagazzinoPeriodo(std::int32_t Magazzino, const Date& DataFine) {
  pPeriodo = PeriodoPrimaDi(Istruzione(kIstrPeriodoPrimaDi), Magazzino, DataFine);
}

void TRicalcoloProgMag::ImpostaArticolo(const std::string& CodiceArticolo, const std::string& EstensioneArticolo) {
  // Clears the previous article's figures first, because nothing below overwrites them when the
  // new article has no stored row.
  AzzeraValori();
  pCodiceArticolo = CodiceArticolo;
  pEstensioneArticolo = EstensioneArticolo;
  pIDProgMag = 0;
  pUbicazione.clear();
  // Belongs to the article: one without a stored row starts from zero.
  pGiacenzaInizialeDifettosi = 0;

  Statement& sql = Istruzione(kIstrLeggiProgMag);
  // The parameters come from the member fields, so period, code and extension must already be in
  // place here.
  sql.SetInt32("IDAPERTURA", pPeriodo.apertura);
  ImpostaArticoloParametri(sql, "CODICE", "ESTENSIONE");
  sql.Execute();
  if (!sql.Eof()) {
    pIDProgMag = sql.AsInteger("ID");
    pQuantitaPresente = sql.AsDouble("QUANTITAPRESENTE");
    pQuantitaAcquistata = sql.AsDouble("QACQUISTATA");
    pQuantitaVenduta = sql.AsDouble("QVENDUTA");
    pQuantitaAltriCarichi = sql.AsDouble("QALTRICARICHI");
    pQuantitaAltriScarichi = sql.AsDouble("QALTRISCARICHI");
    pQuantitaPreCarichi = sql.AsDouble("QPRECARICATA");
    pQuantitaPreScarichi = sql.AsDouble("QPRESCARICATA");
    pQuantitaDifettosi = sql.AsDouble("QUANTITADIFETT");
    pGiacenzaInizialeDifettosi = sql.AsDouble("GIACENZAINIZIALEDIF");
    pUltimoPrezzoAcquisto = sql.AsDouble("ULTIMOPREZZOACQUISTO");
    pUltimaDataAcquisto = sql.AsDate("ULTIMADATAACQUISTO");
    pUltimaDataVendita = sql.AsDate("ULTIMADATAVENDITA");
    pQuantitaOrdinatoCli = sql.AsDouble("ORDINICLI");
    pQuantitaOrdinatoFor = sql.AsDouble("ORDINIFOR");
    pPrezzoMedio = sql.AsDouble("PREZZOMEDIO");
    pPrezzoMedioPonderato = sql.AsDouble("PREZZOMEDIOPONDERATO");
    pQuantitaNoEcommerceCli = sql.AsDouble("QNOECOMMERCECLI");
    pQuantitaNoEcommerceFor = sql.AsDouble("QNOECOMMERCEFOR");
    pStatusNegativita = sql.AsInteger("STATUSNEGATIVITA") == 1;
    pUbicazione = sql.AsString("UBICAZIONE");
  }
  sql.Close();
}

void TRicalcoloProgMag::Imposta(const std::string& CodiceArticolo, const std::string& EstensioneArticolo,
                                std::int32_t Magazzino, std::int32_t IDApertura, const Date& DataInizio,
                                const Date& DataFine) {
  ImpostaMagazzinoPeriodo(Magazzino, IDApertura, DataInizio, DataFine);
  ImpostaArticolo(CodiceArticolo, EstensioneArticolo);
}

void TRicalcoloProgMag::CalcolaQuantitaMovMag() {
  Statement& sql = Istruzione(kIstrQuantitaMovMag);
  ImpostaPeriodoParametri(sql);
  sql.Execute();
  pQuantitaPresente = sql.AsDouble("PRESENTE");
  pQuantitaAcquistata = sql.AsDouble("ACQUISTATA");
  pQuantitaVenduta = sql.AsDouble("VENDUTA");
  pQuantitaAltriCarichi = sql.AsDouble("ALTRI_CARICHI");
  pQuantitaAltriScarichi = sql.AsDouble("ALTRI_SCARICHI");
  pQuantitaPreCarichi = sql.AsDouble("PRECARICATA");
  pQuantitaPreScarichi = sql.AsDouble("PRESCARICATA");
  pQuantitaDifettosi = sql.AsDouble("DIFETTOSA") + pGiacenzaInizialeDifettosi;
  sql.Close();
}

// Binds the period's end but not its start, so the dates limit the order lines on one side only.
void TRicalcoloProgMag::CalcolaQuantitaMovOrd() {
  Statement& sql = Istruzione(kIstrQuantitaMovOrd);
  ImpostaArticoloParametri(sql);
  sql.SetDate("DATA", DataFine());
  sql.Execute();
  // A sum over no lines is NULL, which reads as 0.
  pQuantitaOrdinatoCli = sql.AsDouble("VENDUTA");
  pQuantitaOrdinatoFor = sql.AsDouble("ACQUISTATA");
  pQuantitaNoEcommerceCli = sql.AsDouble("NO_ECOMMERCECLI");
  pQuantitaNoEcommerceFor = sql.AsDouble("NO_ECOMMERCEFOR");
  sql.Close();
}

// No period date is bound, so the result does not depend on the bounds set for the recalculation.
// Without a sale the date becomes zero, which is written as NULL.
void TRicalcoloProgMag::CalcolaUltimaVendita() {
  Statement& sql = Istruzione(kIstrUltimaVendita);
  ImpostaArticoloParametri(sql);
  sql.Execute();
  pUltimaDataVendita = sql.Eof() ? Date{} : sql.AsDate("ULTIMADATAVENDITA");
  sql.Close();
}

void TRicalcoloProgMag::CalcolaUltimoAcquisto() {
  Statement& data = Istruzione(kIstrUltimoAcquisto);
  ImpostaArticoloParametri(data);
  data.Execute();
  pUltimaDataAcquisto = data.Eof() ? Date{} : data.AsDate("ULTIMADATAACQUISTO");
  data.Close();
  CalcolaPrezzoUltimoAcquisto();
}

void TRicalcoloProgMag::CalcolaPrezzoUltimoAcquisto() {
  pUltimoPrezzoAcquisto = 0;
  if (pUltimaDataAcquisto.IsZero()) return;

  // The price of the highest document line of that date.
  Statement& prezzo = Istruzione(kIstrPrezzoUltimoAcquisto);
  ImpostaArticoloParametri(prezzo);
  prezzo.SetDate("RIFDATADOC", pUltimaDataAcquisto);
  prezzo.Execute();
  if (!prezzo.Eof()) pUltimoPrezzoAcquisto = prezzo.AsDouble("ULTIMOPRACQUISTO");
  prezzo.Close();
}

bool TRicalcoloProgMag::ConValoreApertura() const {
  return pPeriodo.apertura != 0 && DataInizio() != kInizioPeriodoAperto && !pCausaleApertura.empty();
}

void TRicalcoloProgMag::ImpostaPeriodoParametri(Statement& sql) const {
  ImpostaArticoloParametri(sql);
  // Statement 15 takes the start only with its opening valuation.
  if (sql.HasParam("DATA_INIZIO")) sql.SetDate("DATA_INIZIO", DataInizio());
  sql.SetDate("DATA_FINE", DataFine());
  // The texts name a causal only when it is set (the movement sums never name
  // the opening one).
  if (!pCausaleApertura.empty() && sql.HasParam("CAUSALEAPERTURA"))
    sql.SetString("CAUSALEAPERTURA", pCausaleApertura);
  if (!pCausaleChiusura.empty() && sql.HasParam("CAUSALECHIUSURA"))
    sql.SetString("CAUSALECHIUSURA", pCausaleChiusura);
}

void TRicalcoloProgMag::LeggiValoreApertura(double& Prezzo, double& Quantita) {
  Prezzo = 0;
  Quantita = 0;
  if (!ConValoreApertura()) return;
  Statement& sql = Istruzione(kIstrValoreApertura);
  ImpostaArticoloParametri(sql);
  sql.SetString("CAUSALEAPERTURA", pCausaleApertura);
  sql.SetDate("DATA", DataInizio());
  sql.Execute();
  if (!sql.Eof()) {
    // NULL (no opening movement) reads as 0.
    Prezzo = sql.AsDouble("PREZZO");
    Quantita = sql.AsDouble("QUANTITA");
  }
  sql.Close();
}

void TRicalcoloProgMag::CalcolaMediaPeriodo(double& Prezzo, bool& Negativo) {
  double prezzoApertura = 0;
  double quantitaApertura = 0;
  LeggiValoreApertura(prezzoApertura, quantitaApertura);

  Carichi carichi;
  Statement& sql = Istruzione(kIstrCarichiPeriodo);
  ImpostaPeriodoParametri(sql);
  sql.Execute();
  if (!sql.Eof()) carichi = LeggiCarichi(sql, "QTA", "VALORE");
  sql.Close();
  MediaPeriodo(prezzoApertura, quantitaApertura, carichi, Prezzo, Negativo);
}

TRicalcoloProgMag::Carichi TRicalcoloProgMag::LeggiCarichi(Statement& sql, const char* quantita,
                                                           const char* valore) {
  Carichi carichi;
  if (!sql.IsNull(quantita)) carichi.quantita = sql.AsDouble(quantita);
  if (!sql.IsNull(valore)) carichi.valore = sql.AsDouble(valore);
  return carichi;
}

void TRicalcoloProgMag::MediaPeriodo(double PrezzoApertura, double QuantitaApertura, const Carichi& Carichi,
                                     double& Prezzo, bool& Negativo) {
  Negativo = ConfrontaConTolleranza(QuantitaApertura, 0) < 0;
  double valore = PrezzoApertura * QuantitaApertura;
  double quantita = QuantitaApertura;
  if (Carichi.quantita) quantita += *Carichi.quantita;
  if (Carichi.valore) valore += *Carichi.valore;
  // Without stock to divide by, the value itself is the price.
  Prezzo = ConfrontaConTolleranza(quantita, 0) > 0 ? valore / quantita : valore;
}

void TRicalcoloProgMag::MediaMobile::Inizia(double Prezzo, double Quantita) {
  prezzo = Prezzo;
  quantita = Quantita;
  negativo = quantita < 0;
}

void TRicalcoloProgMag::MediaMobile::Aggiungi(double q, double p) {
  if (quantita + q < 0) {
    // The stock goes negative: the price stays.
    negativo = true;
  } else if (quantita < 0) {
    // Back from negative stock: the load's price starts afresh.
    prezzo = p;
    negativo = true;
  } else if (q >= 0.01) {
    prezzo = (q * PrezzoSingolaPrecisione(p) + prezzo * quantita) / (q + quantita);
  }
  quantita += q;
}

void TRicalcoloProgMag::CalcolaMediaMobile(int indice, double& Prezzo, bool& Negativo) {
  double prezzoApertura = 0;
  double quantitaApertura = 0;
  LeggiValoreApertura(prezzoApertura, quantitaApertura);
  MediaMobile media;
  media.Inizia(prezzoApertura, quantitaApertura);

  Statement& sql = Istruzione(indice);
  ImpostaPeriodoParametri(sql);
  const int colonnaQta = sql.ColumnIndex("QTA");
  const int colonnaPrezzo = sql.ColumnIndex("PREZZO");
  for (sql.Execute(); !sql.Eof(); sql.Fetch()) media.Aggiungi(sql.AsDouble(colonnaQta), sql.AsDouble(colonnaPrezzo));
  sql.Close();
  Prezzo = media.prezzo;
  Negativo = media.negativo;
}

// The results go through local variables, so an unknown method leaves both price and flag
// untouched. Within CalcolaProgressivi that means a price of 0, because AzzeraValori has run
// before.
void TRicalcoloProgMag::CalcolaPrezzoMedio() {
  double prezzo = 0;
  bool negativo = false;
  switch (pMetodoCalcoloPrezzoMedio) {
    case 0:
      CalcolaMediaPeriodo(prezzo, negativo);
      break;
    case 1:
      CalcolaMediaMobile(kIstrMediaMobile, prezzo, negativo);
      break;
    default:
      // Not an error: the average price keeps its value.
      return;
  }
  pPrezzoMedio = prezzo;
  pStatusNegativita = negativo;
}

// Uses the moving average whatever method is configured for the plain average price; only the
// statement that supplies the rows differs.
void TRicalcoloProgMag::CalcolaPrezzoPonderato() {
  double prezzo = 0;
  bool negativo = false;
  CalcolaMediaMobile(kIstrMediaPonderata, prezzo, negativo);
  pPrezzoMedioPonderato = prezzo;
  pStatusNegativita = negativo;
}

std::string TRicalcoloProgMag::CalcolaUbicazionePrecedente() {
  std::string ubicazione;
  // With an open start nothing could be dated earlier, so the search goes back from the period's
  // end instead.
  const Date riferimento = DataInizio() == kInizioPeriodoAperto ? DataFine() : DataInizio();
  Statement& sql = Istruzione(kIstrUbicazionePrecedente);
  ImpostaArticoloParametri(sql, "CODICE", "ESTENSIONE");
  sql.SetDate("DATA", riferimento);
  sql.Execute();
  if (!sql.Eof()) ubicazione = sql.AsString("UBICAZIONE");
  sql.Close();
  return ubicazione;
}

void TRicalcoloProgMag::LeggiCausali() {
  pCausali.clear();
  Statement& sql = Istruzione(kIstrCausaliMagazzino);
  auto intero = [&sql](int colonna) {
    return sql.IsNull(colonna) ? std::nullopt : std::optional<int>(sql.AsInteger(colonna));
  };
  for (sql.Execute(); !sql.Eof(); sql.Fetch()) {
    CausaleMagazzino c;
    c.codice = sql.AsString(0);
    for (int k = 0; k < kMoltiplicatori; ++k) c.moltiplicatori[static_cast<std::size_t>(k)] = intero(1 + k);
    c.nessunaOperazione = intero(9);
    c.ultimaVendita = intero(10);
    c.ultimoAcquisto = intero(11);
    c.prezzoMedio = intero(12);
    c.ultimoPrezzoAcquisto = intero(13);
    pCausali.emplace(SenzaBlanchiFinali(c.codice), c);
  }
  sql.Close();
  pCausaliLette = true;
}

const TRicalcoloProgMag::CausaleMagazzino* TRicalcoloProgMag::Causale(std::string_view codice) const {
  const auto trovata = pCausali.find(SenzaBlanchiFinali(codice));
  return trovata == pCausali.end() ? nullptr : &trovata->second;
}

void TRicalcoloProgMag::PrezzoUltimoAcquisto(const std::vector<PrezzoAcquisto>& acquisti) {
  pUltimoPrezzoAcquisto = 0;
  if (pUltimaDataAcquisto.IsZero()) return;
  // Statement 8 groups that date's purchases by price and line and gives the
  // first group by line, highest first (a NULL line after every other): the
  // price of the highest line, when that line has one price only.
  const PrezzoAcquisto* primo = nullptr;
  bool unico = true;
  for (const PrezzoAcquisto& a : acquisti) {
    if (a.documento != pUltimaDataAcquisto) continue;
    const bool precede =
        primo == nullptr || (a.conRiga && (!primo->conRiga || a.riga > primo->riga));
    if (precede) {
      primo = &a;
      unico = true;
    } else if (a.conRiga == primo->conRiga && a.riga == primo->riga && a.prezzo != primo->prezzo) {
      unico = false;
    }
  }
  if (primo == nullptr) return;
  if (unico) {
    pUltimoPrezzoAcquisto = primo->prezzo.value_or(0);
    return;
  }
  // Several prices on that line: whichever the database returns first.
  CalcolaPrezzoUltimoAcquisto();
}

void TRicalcoloProgMag::CalcolaProgressivi() {
  AzzeraValori();
  if (!pCausaliLette) LeggiCausali();

  // What the database computes: the open orders and the opening valuation.
  double prezzoApertura = 0;
  double quantitaApertura = 0;
  {
    Statement& sql = Istruzione(kIstrRiepilogo);
    ImpostaPeriodoParametri(sql);
    sql.Execute();
    // A sum over no lines is NULL, which reads as 0.
    pQuantitaOrdinatoCli = sql.AsDouble("ORDINI_VENDUTA");
    pQuantitaOrdinatoFor = sql.AsDouble("ORDINI_ACQUISTATA");
    pQuantitaNoEcommerceCli = sql.AsDouble("ORDINI_NO_ECOMMERCECLI");
    pQuantitaNoEcommerceFor = sql.AsDouble("ORDINI_NO_ECOMMERCEFOR");
    if (ConValoreApertura()) {
      prezzoApertura = sql.AsDouble("APERTURA_PREZZO");
      quantitaApertura = sql.AsDouble("APERTURA_QUANTITA");
    }
    sql.Close();
  }

  // One read of the article's movements for everything else. Each value is
  // taken over the movements the single step's statement selects, and a sum
  // adds them in the order that statement's scan visits them (the order of
  // this read), starting from 0 and leaving NULL products out, as SUM does.
  const std::string chiusura = SenzaBlanchiFinali(pCausaleChiusura);
  const std::string apertura = SenzaBlanchiFinali(pCausaleApertura);
  std::array<double, kMoltiplicatori> somme{};
  Carichi carichi;
  std::vector<MovimentoPrezzo> movimenti;
  std::vector<PrezzoAcquisto> acquisti;
  {
    Statement& sql = Istruzione(kIstrMovimentiArticolo);
    ImpostaArticoloParametri(sql);
    const Date inizio = DataInizio();
    const Date fine = DataFine();
    for (sql.Execute(); !sql.Eof(); sql.Fetch()) {
      // Every value joins the movement to its causal; one without a causal
      // in CAUMAG1 takes part in none (its opening valuation is the
      // database's, above).
      if (sql.IsNull(0)) continue;
      const std::string causale = SenzaBlanchiFinali(sql.AsString(0));
      const CausaleMagazzino* b = Causale(causale);
      if (b == nullptr) continue;
      const bool conData = !sql.IsNull(1);
      const Date data = conData ? sql.AsDate(1) : Date{};
      // A NULL quantity or price leaves the movement out of the sums it
      // would be multiplied in, and reads as 0 in the ordered statements.
      const bool conQuantita = !sql.IsNull(2);
      const double quantita = conQuantita ? sql.AsDouble(2) : 0;
      const bool conPrezzo = !sql.IsNull(3);
      const double prezzo = conPrezzo ? sql.AsDouble(3) : 0;

      if (conData && b->ultimaVendita == 1 && data > pUltimaDataVendita) pUltimaDataVendita = data;
      if (!sql.IsNull(4)) {
        const Date documento = sql.AsDate(4);
        if (b->ultimoAcquisto == 1 && documento > pUltimaDataAcquisto) pUltimaDataAcquisto = documento;
        if (b->ultimoPrezzoAcquisto == 1)
          acquisti.push_back({.documento = documento,
                              .conRiga = !sql.IsNull(5),
                              .riga = sql.IsNull(5) ? 0 : sql.AsInteger(5),
                              .prezzo = conPrezzo ? std::optional<double>(prezzo) : std::nullopt});
      }
      if (!conData || data < inizio || data > fine || b->nessunaOperazione.value_or(0) != 0) continue;

      // The movement sums leave the closing causal out.
      if (conQuantita && (chiusura.empty() || causale != chiusura))
        for (std::size_t k = 0; k < somme.size(); ++k)
          if (b->moltiplicatori[k]) somme[k] += quantita * static_cast<double>(*b->moltiplicatori[k]);

      const std::optional<int>& presente = b->moltiplicatori[0];
      // The loads of the period average price.
      if (b->prezzoMedio == 1 && presente && *presente > 0 && (apertura.empty() || causale != apertura) &&
          (chiusura.empty() || causale != chiusura)) {
        if (conQuantita) carichi.quantita = carichi.quantita.value_or(0) + quantita;
        if (conQuantita && conPrezzo) carichi.valore = carichi.valore.value_or(0) + quantita * prezzo;
      }
      // The movements of the weighted price (and, those flagged, of the
      // moving average); the causal code compared is CAUMAG1's own.
      const std::string codice = SenzaBlanchiFinali(b->codice);
      if (presente.value_or(0) != 0 && (chiusura.empty() || codice != chiusura) &&
          (apertura.empty() || codice != apertura) && (pCriteriCalcoloPrMedPonderato != 1 || b->prezzoMedio == 1))
        movimenti.push_back({.data = data,
                             .quantita = conQuantita ? quantita * static_cast<double>(*presente) : 0,
                             .prezzo = prezzo,
                             .prezzoMedio = b->prezzoMedio == 1});
    }
    sql.Close();
  }
  pQuantitaPresente = somme[0];
  pQuantitaAcquistata = somme[1];
  pQuantitaVenduta = somme[2];
  pQuantitaAltriCarichi = somme[3];
  pQuantitaAltriScarichi = somme[4];
  pQuantitaPreCarichi = somme[5];
  pQuantitaPreScarichi = somme[6];
  pQuantitaDifettosi = somme[7] + pGiacenzaInizialeDifettosi;
  PrezzoUltimoAcquisto(acquisti);

  // Both averages in date order; movements of one day in the order of the
  // read, as the article's index (warehouse, code, date) gives them to the
  // single steps' ordered statements.
  std::stable_sort(movimenti.begin(), movimenti.end(),
                   [](const MovimentoPrezzo& a, const MovimentoPrezzo& b) { return a.data < b.data; });
  const bool mediaMobile = pMetodoCalcoloPrezzoMedio == 1;
  MediaMobile media;
  MediaMobile ponderata;
  media.Inizia(prezzoApertura, quantitaApertura);
  ponderata.Inizia(prezzoApertura, quantitaApertura);
  for (const MovimentoPrezzo& m : movimenti) {
    if (mediaMobile && m.prezzoMedio) media.Aggiungi(m.quantita, m.prezzo);
    ponderata.Aggiungi(m.quantita, m.prezzo);
  }
  if (pMetodoCalcoloPrezzoMedio == 0) {
    bool negativo = false;
    MediaPeriodo(prezzoApertura, quantitaApertura, carichi, pPrezzoMedio, negativo);
  } else if (mediaMobile) {
    pPrezzoMedio = media.prezzo;
  }
  // Any other method leaves the average price zero. The stored negative-stock
  // flag is the weighted price's, whatever the average found.
  pPrezzoMedioPonderato = ponderata.prezzo;
  pStatusNegativita = ponderata.negativo;

  // A location of the article's own row is never replaced.
  if (pUbicazione.empty() && FlagRecuperoUbicazioni) pUbicazione = CalcolaUbicazionePrecedente();
}

// An ID of 0 means that no stored row was found, so one is drawn from the counter before the
// write. Keeping it in the field makes a repeated write address the same row.
void TRicalcoloProgMag::ScriviProgMag() {
  if (pIDProgMag == 0) {
    Statement& id = Istruzione(kIstrNuovoIdProgMag);
    id.Execute();
    pIDProgMag = id.AsInteger("VALORE");
    id.Close();
  }
  // The initial defective stock is not among the values bound here: it is an input that the
  // recalculation reads and does not write.
  Statement& sql = Istruzione(kIstrScriviProgMag);
  sql.SetInt32("ID", pIDProgMag);
  sql.SetInt32("MAGAZZINO", pPeriodo.magazzino);
  sql.SetInt32("IDAPERTURA", pPeriodo.apertura);
  sql.SetString("CODICE", pCodiceArticolo);
  sql.SetStringOrNull("ESTENSIONE", pEstensioneArticolo);
  sql.SetDouble("QUANTITAPRESENTE", pQuantitaPresente);
  sql.SetDouble("QACQUISTATA", pQuantitaAcquistata);
  sql.SetDouble("QVENDUTA", pQuantitaVenduta);
  sql.SetDouble("QALTRICARICHI", pQuantitaAltriCarichi);
  sql.SetDouble("QALTRISCARICHI", pQuantitaAltriScarichi);
  sql.SetDouble("QPRECARICATA", pQuantitaPreCarichi);
  sql.SetDouble("QPRESCARICATA", pQuantitaPreScarichi);
  sql.SetDouble("QUANTITADIFETT", pQuantitaDifettosi);
  sql.SetDouble("ULTIMOPREZZOACQUISTO", pUltimoPrezzoAcquisto);
  sql.SetDate("ULTIMADATAACQUISTO", pUltimaDataAcquisto);  // zero goes as NULL
  sql.SetDate("ULTIMADATAVENDITA", pUltimaDataVendita);
  sql.SetDouble("ORDINICLI", pQuantitaOrdinatoCli);
  sql.SetDouble("ORDINIFOR", pQuantitaOrdinatoFor);
  sql.SetDouble("PREZZOMEDIO", pPrezzoMedio);
  sql.SetDouble("PREZZOMEDIOPONDERATO", pPrezzoMedioPonderato);
  sql.SetDouble("QNOECOMMERCECLI", pQuantitaNoEcommerceCli);
  sql.SetDouble("QNOECOMMERCEFOR", pQuantitaNoEcommerceFor);
  // Stored as 1 or 0, matching ImpostaArticolo, which reads only 1 as true.
  sql.SetInt32("STATUSNEGATIVITA", pStatusNegativita ? 1 : 0);
  sql.SetStringOrNull("UBICAZIONE", pUbicazione);
  sql.Execute();
}

// Nothing is written if the calculation throws, and no rollback happens here: undoing earlier work
// is left to whoever controls the transaction. The retaining commit keeps the transaction open, so
// the prepared statements can serve the next article.
void TRicalcoloProgMag::CalcolaAggiorna(bool FlagChiudiTransazione) {
  CalcolaProgressivi();
  ScriviProgMag();
  if (FlagChiudiTransazione) pTransactionRif->CommitRetaining();
}

}  // namespace corvan
