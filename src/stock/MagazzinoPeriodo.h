#pragma once
// The warehouse and period a recalculation of stock progressives covers, and
// the lookups (APERTUREMAG) that find a period from an opening or from an end
// date. The single and the batch recalculation both set their period through
// here. Each lookup runs a statement that its owner created from
// progmag_sql::kDataApertura or progmag_sql::kPeriodoPrimaDi and keeps prepared; the statement
// is executed anew and closed again by every call. Database errors propagate.

#include <cstdint>

#include "base/Date.h"
#include "stock/LimitiPeriodo.h"

namespace corvan {

class Statement;

// As set: zero dates stay zero, and stand for the open bounds.
struct MagazzinoPeriodo {
  std::int32_t magazzino = 0;
  std::int32_t apertura = 0;  // IDAPERTURA; 0 = no opening period
  Date dataInizio;
  Date dataFine;

  // The bounds the statements receive.
  Date DataInizio() const { return DataInizioEffettiva(dataInizio); }
  Date DataFine() const { return DataFineEffettiva(dataFine); }
};

// Period `idApertura` of `magazzino`, starting at that opening's date (zero
// when the period does not exist or has no date) and ending at `dataFine`.
// `dataApertura` runs progmag_sql::kDataApertura.
MagazzinoPeriodo PeriodoDaApertura(Statement& dataApertura, std::int32_t magazzino, std::int32_t idApertura,
                                   const Date& dataFine);

// The latest opening of `magazzino` dated strictly before `dataFine` (the open
// end 31 December 9999 when zero), ending at `dataFine`. No such opening gives
// period 0 with a zero start; an opening date that cannot be read gives a zero
// start with the opening's id. `periodoPrimaDi` runs progmag_sql::kPeriodoPrimaDi.
MagazzinoPeriodo PeriodoPrimaDi(Statement& periodoPrimaDi, std::int32_t magazzino, const Date& dataFine);

}  // namespace corvan
