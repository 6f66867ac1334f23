#pragma once
// The two lookups of a warehouse's opening periods (APERTUREMAG) shared by the
// single and the batch recalculation. Each runs a statement that its owner
// created from sql::kPeriodoPrimaDi or sql::kDataApertura and keeps prepared;
// the statement is executed anew and closed again by every call.

#include <cstdint>

#include "base/Date.h"

namespace corvan {

class Statement;

struct PeriodoMagazzino {
  std::int32_t apertura = 0;  // IDAPERTURA; 0 = no opening period
  Date dataApertura;          // its opening date; zero when none
};

// The latest opening of `magazzino` dated strictly before `dataFine` (the open
// end 31 December 9999 when zero). No such opening gives {0, zero}; an opening
// date that cannot be read gives a zero start with the opening's id.
// `periodoPrimaDi` runs sql::kPeriodoPrimaDi. Database errors propagate.
PeriodoMagazzino LeggiPeriodoPrimaDi(Statement& periodoPrimaDi, std::int32_t magazzino, const Date& dataFine);

// The opening date of period `idApertura` of `magazzino`; zero when the period
// does not exist or has no date. `dataApertura` runs sql::kDataApertura.
Date LeggiDataApertura(Statement& dataApertura, std::int32_t magazzino, std::int32_t idApertura);

}  // namespace corvan
