/*
 * Runs the tolerant comparison of doubles over a table of cases, each with its arguments in both
 * orders and against the equality test as well. A separate test fixes the days that take the place
 * of a missing start or end of a period, and that a given date passes through unchanged.
 */
#include "stock/ConfrontoTolleranza.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "stock/LimitiPeriodo.h"

namespace corvan {
namespace {

struct ConfrontoCase {
  std::string name;
  double a;
  double b;
  int atteso;
};
void PrintTo(const ConfrontoCase& c, std::ostream* os) { *os << c.name; }

// The tolerance has an absolute and a relative side. Near zero, 1e-12 still counts as equal and
// 1.1e-12 does not; at 1e6 a gap of 1e-7 is equal, though far above 1e-12, while 2e-6 is not.
const ConfrontoCase kConfrontoCases[] = {
    {"Equal", 6, 6, 0},
    {"SumNoiseIsEqual", 0.1 + 0.2, 0.3, 0},
    {"TinyPositiveIsZero", 1e-12, 0, 0},
    {"TinyNegativeIsZero", -1e-12, 0, 0},
    {"JustAboveZero", 1.1e-12, 0, 1},
    {"JustBelowZero", -1.1e-12, 0, -1},
    {"RelativeForLargeValues", 1e6, 1e6 + 1e-7, 0},
    {"LargeValuesApart", 1e6, 1e6 + 2e-6, -1},
    {"Less", 3, 5, -1},
    {"Greater", 5, 3, 1},
    {"OppositeSigns", -1, 1, -1},
};

class ConfrontoTest : public ::testing::TestWithParam<ConfrontoCase> {};

TEST_P(ConfrontoTest, WithTolerance) {
  const ConfrontoCase& c = GetParam();
  EXPECT_EQ(ConfrontaConTolleranza(c.a, c.b), c.atteso);
  // Swapping the arguments must only flip the sign, so 0 stays 0.
  EXPECT_EQ(ConfrontaConTolleranza(c.b, c.a), -c.atteso);
  EXPECT_EQ(UgualeConTolleranza(c.a, c.b), c.atteso == 0);
}

INSTANTIATE_TEST_SUITE_P(Confronto, ConfrontoTest, ::testing::ValuesIn(kConfrontoCases),
                         [](const auto& info) { return info.param.name; });

TEST(LimitiPeriodoTest, OpenBoundsAreFixedDays) {
  static_assert(kInizioPeriodoAperto == Date{1, 1, 1});
  static_assert(kFinePeriodoAperto == Date{9999, 12, 31});
  EXPECT_EQ(DataInizioEffettiva(Date{}), Date(1, 1, 1));
  EXPECT_EQ(DataFineEffettiva(Date{}), Date(9999, 12, 31));
  EXPECT_EQ(DataInizioEffettiva(Date{2025, 1, 1}), Date(2025, 1, 1));
  EXPECT_EQ(DataFineEffettiva(Date{2025, 6, 30}), Date(2025, 6, 30));
  EXPECT_TRUE(kInizioPeriodoAperto.IsValid());
  EXPECT_TRUE(kFinePeriodoAperto.IsValid());
}

}  // namespace
}  // namespace corvan
