/*
 * Converts calendar days to and from two text forms and reads the host's local day. Both parsers
 * collect digits into a Date and hand it to IsValid, so a parsed Date is never the zero date. The
 * formatters turn the zero date into an empty string, which both parsers refuse.
 */
#include "base/Date.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace corvan {

std::string Date::ToIso() const {
  if (IsZero()) return {};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
  return buf;
}

bool Date::IsValid() const {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  using namespace std::chrono;
  // The month's length comes from the calendar, so 29 February passes for 2000 but not for 1900.
  return day <= static_cast<int>(unsigned(
                    year_month_day_last(std::chrono::year(year), month_day_last(std::chrono::month(month))).day()));
}

std::optional<Date> Date::FromIso(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  // Digits are checked first because from_chars stops at the first other character without an
  // error: a month "1x" would read as 1.
  auto num = [&](size_t pos, size_t len, int& out) {
    for (size_t i = pos; i < pos + len; ++i)
      if (text[i] < '0' || text[i] > '9') return false;
    std::from_chars(text.data() + pos, text.data() + pos + len, out);
    return true;
  };
  Date d;
  if (!num(0, 4, d.year) || !num(5, 2, d.month) || !num(8, 2, d.day) || !d.IsValid()) return std::nullopt;
  return d;
}

std::string Date::ToShortText() const {
  if (IsZero()) return {};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", day, month, year);
  return buf;
}

std::optional<Date> Date::FromShortText(std::string_view text) {
  Date d;
  int* parts[3] = {&d.day, &d.month, &d.year};
  const size_t maxDigits[3] = {2, 2, 4};
  size_t pos = 0;
  for (int i = 0; i < 3; ++i) {
    size_t start = pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
    size_t len = pos - start;
    // The year needs exactly four digits, so "1/2/24" is refused while "1/2/2024" is 1 February
    // 2024.
    if (len == 0 || len > maxDigits[i] || (i == 2 && len != 4)) return std::nullopt;
    std::from_chars(text.data() + start, text.data() + pos, *parts[i]);
    if (i < 2) {
      if (pos >= text.size() || text[pos] != '/') return std::nullopt;
      ++pos;
    }
  }
  if (pos != text.size() || !d.IsValid()) return std::nullopt;
  return d;
}

Date Date::Today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The C library counts years from 1900 and months from 0.
  return Date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

}  // namespace corvan
