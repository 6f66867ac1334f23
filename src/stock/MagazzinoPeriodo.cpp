/*
 * Both lookups run a prepared statement owned by the caller through one cycle: close, bind,
 * execute, read at most one row, close. The result combines the arguments with that row, and keeps
 * the end date as given, zero included.
 */
#include "stock/MagazzinoPeriodo.h"

#include "db/DbError.h"
#include "db/Statement.h"

namespace corvan {

MagazzinoPeriodo PeriodoDaApertura(Statement& dataApertura, std::int32_t magazzino, std::int32_t idApertura,
                                   const Date& dataFine) {
  dataApertura.Close();
  dataApertura.SetInt32("MAGAZZINO", magazzino);
  dataApertura.SetInt32("IDAPERTURA", idApertura);
  dataApertura.Execute();
  // The requested id is kept even when no row comes back, so a missing period shows only as a zero
  // start.
  MagazzinoPeriodo periodo{.magazzino = magazzino, .apertura = idApertura, .dataInizio = Date{}, .dataFine = dataFine};
  if (!dataApertura.Eof() && !dataApertura.IsNull("DATAAPERTURA"))
    periodo.dataInizio = dataApertura.AsDate("DATAAPERTURA");
  dataApertura.Close();
  return periodo;
}

MagazzinoPeriodo PeriodoPrimaDi(Statement& periodoPrimaDi, std::int32_t magazzino, const Date& dataFine) {
  periodoPrimaDi.Close();
  periodoPrimaDi.SetInt32("MAGAZZINO", magazzino);
  // The query compares with a strict less-than: an end of 1 January 2024 skips an opening dated
  // that day.
  periodoPrimaDi.SetDate("DATAAPERTURA", DataFineEffettiva(dataFine));
  periodoPrimaDi.Execute();
  MagazzinoPeriodo periodo{.magazzino = magazzino, .apertura = 0, .dataInizio = Date{}, .dataFine = dataFine};
  if (!periodoPrimaDi.Eof()) {
    periodo.apertura = periodoPrimaDi.AsInteger("IDAPERTURA");
    // The management system keeps the period even when its date is unreadable,
    // and then runs it from the open start.
    try {
      periodo.dataInizio = periodoPrimaDi.AsDate("DATAAPERTURA");
    } catch (const DbError&) {
      periodo.dataInizio = Date{};
    }
  }
  periodoPrimaDi.Close();
  return periodo;
}

}  // namespace corvan
