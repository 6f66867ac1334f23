/*
 * Builds the SQL text of each recalculation statement from its number and the option flags. Fixed
 * texts are returned as they are; the others start from a base text, take the filter fragments the
 * options ask for and, in some cases, end with a closing text. The summary statement has its own
 * builder, which reuses filters of two other statements inside conditional sums. No state is kept,
 * so after a change of options the text has to be asked for again.
 */
#include "stock/SqlProgMag.h"

#include <stdexcept>

namespace corvan::sql {

namespace {

// Statement 15: the conditional aggregates of the article's movements, then
// its open order quantities.
std::string TestoRiepilogo(const OpzioniTesto& opzioni) {
  // The filters are the ones kIstrQuantitaMovMag and kIstrCarichiPeriodo use, so each fragment
  // must fit both the end of those statements and a CASE condition here.
  std::string quantita = kRiepilogoCondizioneQuantita;
  if (opzioni.causaleChiusura) quantita += kQuantitaMovMagSenzaChiusura;
  std::string carichi = kRiepilogoCondizioneCarichi;
  if (opzioni.causaleApertura) carichi += kCarichiPeriodoSenzaApertura;
  if (opzioni.causaleChiusura) carichi += kCarichiPeriodoSenzaChiusura;
  auto somma = [](const std::string& condizione, const char* valore) {
    // Without an ELSE, a movement outside the condition gives NULL, which SUM skips; with no match
    // at all the sum itself is NULL. The quantities below turn that into 0, CARICHI_QTA and
    // CARICHI_VALORE leave it NULL.
    return "SUM(CASE WHEN " + condizione + " THEN " + valore + " END)";
  };

  std::string testo = "SELECT M.*, O.* FROM (SELECT ";
  static constexpr const char* kMoltiplicatori[][2] = {
      {"MOVIMENTAQPRESENTE", "PRESENTE"},         {"MOVIMENTAQACQUISTATA", "ACQUISTATA"},
      {"MOVIMENTAQVENDUTA", "VENDUTA"},           {"MOVIMENTAQALTRICARICHI", "ALTRI_CARICHI"},
      {"MOVIMENTAQALTRISCARICHI", "ALTRI_SCARICHI"}, {"MOVIMENTAQPRECARICATA", "PRECARICATA"},
      {"MOVIMENTAQPRESCARICATA", "PRESCARICATA"}, {"MOVIMENTAQDIFETTOSA", "DIFETTOSA"},
  };
  for (const auto& [moltiplicatore, nome] : kMoltiplicatori)
    testo += "COALESCE(" + somma(quantita, (std::string("A.QUANTITA*B.") + moltiplicatore).c_str()) + ",0) AS " +
             nome + ", ";
  testo += kRiepilogoDate;
  // These columns exist only for method 0, and the opening ones only with an opening causal, so
  // whoever reads the result must go by the same options.
  if (opzioni.metodoPrezzoMedio == 0)
    testo += ", " + somma(carichi, "A.QUANTITA") + " AS CARICHI_QTA, " + somma(carichi, "A.QUANTITA*A.PREZZO") +
             " AS CARICHI_VALORE";
  if (opzioni.causaleApertura) {
    const std::string apertura = kRiepilogoCondizioneApertura;
    // The opening price is an average weighted by quantity, where a NULL or zero quantity weighs 1
    // so that its price still counts: 5 at quantity 0 and 9 at quantity 3 give (5+27)/(1+3) = 8.
    // NULLIF makes the price NULL when the weights add up to 0.
    testo += ", " + somma(apertura, "A.QUANTITA") + " AS APERTURA_QUANTITA, (CAST((" +
             somma(apertura, "A.PREZZO*IIF(COALESCE(A.QUANTITA,0)=0,1,A.QUANTITA)") + " / NULLIF(" +
             somma(apertura, "IIF(COALESCE(A.QUANTITA,0)=0,1,A.QUANTITA)") +
             ",0)) AS DECIMAL(15,3))) AS APERTURA_PREZZO";
  }
  testo += kRiepilogoFine;
  return testo;
}

}  // namespace

std::string TestoIstruzioneRicalcolo(int indice, const OpzioniTesto& opzioni) {
  std::string testo;
  switch (indice) {
    case kIstrPeriodoPrimaDi:
      return kPeriodoPrimaDi;
    case kIstrLeggiProgMag:
      return kLeggiProgMag;
    case kIstrNuovoIdProgMag:
      return kNuovoIdProgMag;
    case kIstrScriviProgMag:
      return kScriviProgMag;
    case kIstrQuantitaMovMag:
      testo = kQuantitaMovMag;
      if (opzioni.causaleChiusura) testo += kQuantitaMovMagSenzaChiusura;
      return testo;
    case kIstrQuantitaMovOrd:
      return kQuantitaMovOrd;
    case kIstrUltimaVendita:
      return kUltimaVendita;
    case kIstrUltimoAcquisto:
      return kUltimoAcquisto;
    case kIstrPrezzoUltimoAcquisto:
      return kPrezzoUltimoAcquisto;
    case kIstrValoreApertura:
      return kValoreApertura;
    case kIstrMediaMobile:
    case kIstrMediaPonderata:
      testo = kMediaMobileInizio;
      // The weighted price takes every causal that moves the stock, unless
      // criterion 1 limits it to the average-price causals.
      if (indice == kIstrMediaMobile || opzioni.criterioPonderato == 1) testo += kMediaMobileSoloPrezzoMedio;
      if (opzioni.causaleChiusura) testo += kMediaMobileSenzaChiusura;
      if (opzioni.causaleApertura) testo += kMediaMobileSenzaApertura;
      testo += kMediaMobileFine;
      return testo;
    case kIstrCarichiPeriodo:
      testo = kCarichiPeriodo;
      if (opzioni.causaleApertura) testo += kCarichiPeriodoSenzaApertura;
      if (opzioni.causaleChiusura) testo += kCarichiPeriodoSenzaChiusura;
      return testo;
    case kIstrUbicazionePrecedente:
      return kUbicazionePrecedente;
    case kIstrDataApertura:
      return kDataApertura;
    case kIstrRiepilogo:
      return TestoRiepilogo(opzioni);
    case kIstrMovimentiPrezzi:
      // The filters and the closing text are shared with the two averages above, so editing one of
      // those fragments changes this statement too.
      testo = kMovimentiPrezziInizio;
      if (opzioni.criterioPonderato == 1) testo += kMediaMobileSoloPrezzoMedio;
      if (opzioni.causaleChiusura) testo += kMediaMobileSenzaChiusura;
      if (opzioni.causaleApertura) testo += kMediaMobileSenzaApertura;
      testo += kMediaMobileFine;
      return testo;
  }
  throw std::out_of_range("no recalculation statement " + std::to_string(indice));
}

}  // namespace corvan::sql
