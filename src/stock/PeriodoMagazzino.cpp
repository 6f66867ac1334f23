/*
 * Finds a warehouse's opening by end date, or an opening's date by its id, through prepared
 * statements the caller lends. Closing first clears a cursor left open by a call that threw before
 * its final Close.
 */
#include "stock/PeriodoMagazzino.h"

#include "db/DbError.h"
#include "db/Statement.h"
#include "stock/LimitiPeriodo.h"

namespace corvan {

PeriodoMagazzino LeggiPeriodoPrimaDi(Statement& periodoPrimaDi, std::int32_t magazzino, const Date& dataFine) {
  periodoPrimaDi.Close();
  periodoPrimaDi.SetInt32("MAGAZZINO", magazzino);
  // Only the bound value has zero replaced by the open end; the caller's date is untouched.
  periodoPrimaDi.SetDate("DATAAPERTURA", DataFineEffettiva(dataFine));
  periodoPrimaDi.Execute();
  PeriodoMagazzino periodo;
  if (!periodoPrimaDi.Eof()) {
    // Read outside the try, so a failure on the id propagates, while one on the date does not.
    periodo.apertura = periodoPrimaDi.AsInteger("IDAPERTURA");
    // The management system keeps the period even when its date is unreadable,
    // and then runs it from the open start.
    try {
      periodo.dataApertura = periodoPrimaDi.AsDate("DATAAPERTURA");
    } catch (const DbError&) {
      periodo.dataApertura = Date{};
    }
  }
  periodoPrimaDi.Close();
  return periodo;
}

Date LeggiDataApertura(Statement& dataApertura, std::int32_t magazzino, std::int32_t idApertura) {
  dataApertura.Close();
  dataApertura.SetInt32("MAGAZZINO", magazzino);
  dataApertura.SetInt32("IDAPERTURA", idApertura);
  dataApertura.Execute();
  Date data;
  if (!dataApertura.Eof() && !dataApertura.IsNull("DATAAPERTURA")) data = dataApertura.AsDate("DATAAPERTURA");
  dataApertura.Close();
  return data;
}

}  // namespace corvan
