#pragma once
// A time of day as Firebird keeps it: hours, minutes, seconds and
// ten-thousandths of a second. Plain value type.

#include <compare>

namespace corvan {

struct TimeOfDay {
  int hour = 0;
  int minute = 0;
  int second = 0;
  int fraction = 0;  // ten-thousandths of a second, 0..9999

  auto operator<=>(const TimeOfDay&) const = default;

  // The host's local time now.
  static TimeOfDay Now();
};

}  // namespace corvan
