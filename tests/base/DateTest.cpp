/*
 * Parses dates from the ISO form and from the day-first short form, and writes them back. A table
 * row picks the parser with a flag and gives the expected date, the zero date standing for a
 * rejection. Accepted short text is also formatted and parsed again.
 */
#include "base/Date.h"

#include <gtest/gtest.h>

namespace corvan {
namespace {

struct TextCase {
  const char* name;
  const char* text;
  bool iso;            // ISO form, else the short form
  Date expected;       // zero: rejected
};
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

// The ISO form wants two-digit months and days, so 2025-3-27 is rejected. The short form takes
// 7/3/2025 but needs a four-digit year, and a single trailing blank is enough to reject it.
const TextCase kCases[] = {
    {"iso", "2025-03-27", true, {2025, 3, 27}},
    {"iso_leap_day", "2024-02-29", true, {2024, 2, 29}},
    {"iso_not_leap", "2025-02-29", true, {}},
    {"iso_month_13", "2025-13-01", true, {}},
    {"iso_short", "2025-3-27", true, {}},
    {"iso_year_zero", "0000-01-01", true, {}},
    {"iso_sentinel_low", "0001-01-01", true, {1, 1, 1}},
    {"iso_sentinel_high", "9999-12-31", true, {9999, 12, 31}},
    {"short", "27/03/2025", false, {2025, 3, 27}},
    {"short_single_digits", "7/3/2025", false, {2025, 3, 7}},
    {"short_two_digit_year", "27/03/25", false, {}},
    {"short_day_31_in_april", "31/04/2025", false, {}},
    {"short_trailing", "27/03/2025 ", false, {}},
    {"short_iso_given", "2025-03-27", false, {}},
    {"short_empty", "", false, {}},
};

class DateTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(DateTextTest, Parses) {
  const TextCase& c = GetParam();
  auto d = c.iso ? Date::FromIso(c.text) : Date::FromShortText(c.text);
  if (c.expected.IsZero()) {
    EXPECT_FALSE(d.has_value());
  } else {
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(*d, c.expected);
    // A short-form date goes out through ToShortText and is parsed again before the comparison:
    // 7/3/2025 becomes 07/03/2025 and must come back as the same day.
    EXPECT_EQ(c.iso ? d->ToIso() : Date::FromShortText(d->ToShortText())->ToIso(), d->ToIso());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DateTextTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DateTest, TextFormsOfTheZeroDateAreEmpty) {
  EXPECT_EQ(Date{}.ToIso(), "");
  EXPECT_EQ(Date{}.ToShortText(), "");
  EXPECT_EQ((Date{2025, 3, 7}.ToShortText()), "07/03/2025");
}

}  // namespace
}  // namespace corvan
