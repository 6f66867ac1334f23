// The time of an earlier count as ISO 8601 text in the host's local time.

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "agents/inventory/InventarioBodies.h"

namespace corvan {

void TInventarioInfoLog::SetDataOra(const Date& data, const TimeOfDay& ora) {
  DataOra.clear();
  // The fraction counts tenths of a millisecond, hence the limit of 9999. DataOra is already
  // cleared, so a refused value leaves it empty.
  if (!data.IsValid() || ora.hour < 0 || ora.hour > 23 || ora.minute < 0 || ora.minute > 59 || ora.second < 0 ||
      ora.second > 59 || ora.fraction < 0 || ora.fraction > 9999)
    return;
  std::tm t{};
  t.tm_year = data.year - 1900;
  t.tm_mon = data.month - 1;
  t.tm_mday = data.day;
  t.tm_hour = ora.hour;
  t.tm_min = ora.minute;
  t.tm_sec = ora.second;
  // Lets mktime decide whether summer time applies on that day.
  t.tm_isdst = -1;
  const std::time_t istante = std::mktime(&t);
  std::tm locale{};
  if (istante == static_cast<std::time_t>(-1) || !localtime_r(&istante, &locale)) return;

  // The local day and time as the host's calendar has them (a time that a
  // change to summer time skips comes out an hour later).
  char testo[48];
  int n = std::snprintf(testo, sizeof testo, "%.4d-%.2d-%.2dT%.2d:%.2d:%.2d.%.3d", locale.tm_year + 1900,
                        locale.tm_mon + 1, locale.tm_mday, locale.tm_hour, locale.tm_min, locale.tm_sec,
                        ora.fraction / 10);
  if (n <= 0 || n >= static_cast<int>(sizeof testo)) return;
  DataOra = testo;
  const long scarto = locale.tm_gmtoff;
  if (scarto == 0) {
    DataOra += 'Z';
    return;
  }
  // The sign is written separately, so the division works on the absolute value: -12600 seconds
  // gives 210 minutes, then "-03:30".
  const long minuti = std::labs(scarto) / 60;
  std::snprintf(testo, sizeof testo, "%s%.02ld:%.02ld", scarto > 0 ? "+" : "-", minuti / 60, minuti % 60);
  DataOra += testo;
}

bool TInventarioInfoLog::GetDataOra(Date& data, TimeOfDay& ora) const {
  data = Date{};
  ora = TimeOfDay{};
  int y, mo, d, h, mi, s, ms, consumati = 0;
  // %n is not counted among the seven fields. The 23 characters it must report rule out shortened
  // fields, such as a one-digit month.
  if (std::sscanf(DataOra.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3d%n", &y, &mo, &d, &h, &mi, &s, &ms, &consumati) != 7 ||
      consumati != 23)
    return false;
  long scarto = 0;
  const std::string resto = DataOra.substr(23);
  if (resto != "Z") {
    int oh, om, fine = 0;
    if (resto.size() != 6 || (resto[0] != '+' && resto[0] != '-') ||
        std::sscanf(resto.c_str() + 1, "%2d:%2d%n", &oh, &om, &fine) != 2 || fine != 5 || oh > 23 || om > 59)
      return false;
    // Signed seconds east of UTC: "+02:00" gives 7200.
    scarto = (oh * 60L + om) * 60L * (resto[0] == '-' ? -1 : 1);
  }
  const Date giorno{y, mo, d};
  if (!giorno.IsValid() || h > 23 || mi > 59 || s > 59 || ms < 0) return false;
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  // timegm reads the fields as UTC, so taking the offset away gives the true instant: 10:00 at
  // +02:00 is 08:00 UTC. localtime_r then converts it with the host's own rules, even if the text
  // carries another offset.
  const std::time_t istante = timegm(&t) - scarto;
  std::tm locale{};
  if (!localtime_r(&istante, &locale)) return false;
  data = Date{locale.tm_year + 1900, locale.tm_mon + 1, locale.tm_mday};
  // Back to tenths of a millisecond. The last digit was cut when writing, so a fraction of 1239
  // returns as 1230.
  ora = TimeOfDay{locale.tm_hour, locale.tm_min, locale.tm_sec, ms * 10};
  return true;
}

}  // namespace corvan
