/*
 * Turns a statement index and the recalculator's settings into SQL text. Fixed statements are
 * returned as they are; the others are joined from fragments, each starting with a space so that
 * it can follow the previous one directly.
 */
#include "stock/ProgMagSql.h"

#include <stdexcept>

namespace corvan::progmag_sql {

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
      // The fragment brings its own parameter, so CAUSALECHIUSURA exists in the text only under
      // this option and binding must follow the same setting.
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
      // For example, the weighted price with criterion 0 and only a closing causal gives Inizio,
      // SenzaChiusura, Fine.
      testo = kMediaMobileInizio;
      // The weighted price takes every causal that moves the stock, unless
      // criterion 1 limits it to the average-price causals.
      if (indice == kIstrMediaMobile || opzioni.criterioPonderato == 1) testo += kMediaMobileSoloPrezzoMedio;
      if (opzioni.causaleChiusura) testo += kMediaMobileSenzaChiusura;
      if (opzioni.causaleApertura) testo += kMediaMobileSenzaApertura;
      // This piece ends with ORDER BY, so every condition has to be appended before it.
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
      testo = kRiepilogoOrdini;
      // Without this join the result has no APERTURA columns to read.
      if (opzioni.causaleApertura) testo += kRiepilogoApertura;
      return testo;
    case kIstrCausaliMagazzino:
      return kCausaliMagazzino;
    case kIstrMovimentiArticolo:
      return kMovimentiArticolo;
  }
  // Every enumerator returns above, so only an index such as -1 or 18 arrives here.
  throw std::out_of_range("no recalculation statement " + std::to_string(indice));
}

}  // namespace corvan::progmag_sql
