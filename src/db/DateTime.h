#pragma once
// A day and a time of day (a Firebird TIMESTAMP). The zero date stands for
// "no date", as for Date. Plain value type.

#include <compare>

#include "base/Date.h"
#include "db/TimeOfDay.h"

namespace corvan {

struct DateTime {
  Date date;
  TimeOfDay time;

  constexpr bool IsZero() const { return date.IsZero(); }
  auto operator<=>(const DateTime&) const = default;

  // The host's local date and time now.
  static DateTime Now();
};

}  // namespace corvan
