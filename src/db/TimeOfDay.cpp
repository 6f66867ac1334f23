/*
 * Takes the time part of DateTime::Now(), so both share one clock.
 */
#include "db/TimeOfDay.h"

#include "db/DateTime.h"

namespace corvan {

TimeOfDay TimeOfDay::Now() { return DateTime::Now().time; }

}  // namespace corvan
