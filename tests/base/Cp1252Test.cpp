/*
 * Checks the conversion between UTF-8 and Windows-1252 with two tables run as parameterized tests.
 * One table holds pairs that must convert exactly in both directions. The other holds text that
 * loses something on the way, so it is checked towards Windows-1252 alone. Both share one row
 * type, whose name field also becomes the test name.
 */
#include "base/Cp1252.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace corvan {
namespace {

struct Case {
  std::string name;
  std::string utf8;
  std::string cp1252;
};

// Pairs that convert exactly both ways.
const Case kRoundTrips[] = {
    {"Ascii", "ABC 123 ;:'", "ABC 123 ;:'"},
    {"ItalianAccents", "perch\xC3\xA9 \xC3\xA0\xC3\xA8\xC3\xAC\xC3\xB2\xC3\xB9", "perch\xE9 \xE0\xE8\xEC\xF2\xF9"},
    {"EuroAndQuotes", "\xE2\x82\xAC \xE2\x80\x9C\xE2\x80\x9D \xE2\x80\x93", "\x80 \x93\x94 \x96"},
    {"LatinUpperHalf", "\xC2\xA0\xC2\xB0\xC3\xBF", "\xA0\xB0\xFF"},
    {"UndefinedBytesKept", "\xC2\x81\xC2\x9D", "\x81\x9D"},
    {"Empty", "", ""},
};

// gtest finds this by argument-dependent lookup and prints the case name instead of the raw bytes
// of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Cp1252RoundTripTest : public ::testing::TestWithParam<Case> {};

TEST_P(Cp1252RoundTripTest, ConvertsBothWays) {
  const Case& c = GetParam();
  EXPECT_EQ(Utf8ToCp1252(c.utf8), c.cp1252) << c.name;
  EXPECT_EQ(Cp1252ToUtf8(c.cp1252), c.utf8) << c.name;
}

INSTANTIATE_TEST_SUITE_P(All, Cp1252RoundTripTest, ::testing::ValuesIn(kRoundTrips),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// Text that has no Windows-1252 form: each character outside becomes "?".
const Case kLossy[] = {
    {"GreekOmega", "\xCE\xA9", "?"},
    {"PolishL", "a\xC5\x82" "b", "a?b"},
    {"Emoji", "x\xF0\x9F\x98\x80y", "x?y"},
    {"C1ControlWithoutMeaning", "\xC2\x80", "?"},
    {"StrayContinuationByte", "a\x80" "b", "a?b"},
    {"TruncatedSequence", "a\xC3", "a?"},
    {"OverlongSlash", "\xC0\xAF", "??"},
};

class Cp1252LossyTest : public ::testing::TestWithParam<Case> {};

TEST_P(Cp1252LossyTest, ReplacesWithQuestionMark) {
  const Case& c = GetParam();
  // The way back is not checked because one "?" stands for many inputs. The well-formed four-byte
  // emoji gives a single "?", while the overlong pair C0 AF gives two, one for each invalid byte.
  EXPECT_EQ(Utf8ToCp1252(c.utf8), c.cp1252) << c.name;
}

INSTANTIATE_TEST_SUITE_P(All, Cp1252LossyTest, ::testing::ValuesIn(kLossy),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace corvan
