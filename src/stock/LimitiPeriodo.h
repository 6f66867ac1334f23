#pragma once
// The open bounds of a stock period. A period start or end of zero ("no
// date") stands for the earliest or the latest day the database can hold, so
// every statement that takes a bound gets a real day. The two days are fixed
// calendar values, never parsed from text, so the host's date format plays no
// part.

#include "base/Date.h"

namespace corvan {

// 1 January 0001: the start of a period that has no opening.
inline constexpr Date kInizioPeriodoAperto{1, 1, 1};
// 31 December 9999: the end of a period left open.
inline constexpr Date kFinePeriodoAperto{9999, 12, 31};

// The bound a statement receives for a start as set (zero = not set).
constexpr Date DataInizioEffettiva(const Date& dataInizio) {
  return dataInizio.IsZero() ? kInizioPeriodoAperto : dataInizio;
}

// The bound a statement receives for an end as set (zero = not set).
constexpr Date DataFineEffettiva(const Date& dataFine) {
  return dataFine.IsZero() ? kFinePeriodoAperto : dataFine;
}

}  // namespace corvan
