#pragma once
// A calendar day. The management system stores "no date" as zero; here that is
// the default-constructed Date (year 0), which IsZero() reports.
// Plain value type; freely copied between threads.

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace corvan {

struct Date {
  int year = 0;
  int month = 0;
  int day = 0;

  constexpr bool IsZero() const { return year == 0 && month == 0 && day == 0; }
  auto operator<=>(const Date&) const = default;

  // "YYYY-MM-DD" (zero-padded); the zero date gives an empty string.
  std::string ToIso() const;
  // Parses "YYYY-MM-DD"; nullopt when the text is not a valid calendar day.
  static std::optional<Date> FromIso(std::string_view text);
  // The management system's short date text, "DD/MM/YYYY"; empty for zero.
  std::string ToShortText() const;
  // Parses "D/M/YYYY" or "DD/MM/YYYY"; nullopt when not a valid calendar day.
  static std::optional<Date> FromShortText(std::string_view text);
  // The host's local date today.
  static Date Today();
  // True for a real day of the Gregorian calendar (years 1..9999).
  bool IsValid() const;
};

}  // namespace corvan
