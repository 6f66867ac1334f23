/*
 * Splits one reading of the system clock into local calendar fields and a fraction of a second.
 */
#include "db/DateTime.h"

#include <chrono>
#include <ctime>

namespace corvan {

DateTime DateTime::Now() {
  auto now = std::chrono::system_clock::now();
  std::time_t secs = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&secs, &local);
  // Ten-thousandths of the current second: 123456 microseconds past it give 1234.
  auto tenths = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() / 100 % 10000;
  return DateTime{Date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday},
                  TimeOfDay{local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(tenths)}};
}

}  // namespace corvan
