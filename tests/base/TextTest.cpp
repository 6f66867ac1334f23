/*
 * Checks the text helpers: cutting by characters, trimming, upper case, cleaning text for messages
 * and reading integers. The simple helpers have direct expectations, while cleaning and integer
 * reading run over tables. The integer table is used for both rules, so one row fixes the value
 * under one rule and the exception under the other.
 */
#include "base/Text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace corvan {
namespace {

TEST(TextTest, CutCountsCharactersNotBytes) {
  EXPECT_EQ(FirstCharactersUtf8("ABCDEFGHIJKLMNOP", 12), "ABCDEFGHIJKL");
  // These accented letters take two bytes each in UTF-8, so a cut at 12 bytes would stop after six
  // of them.
  EXPECT_EQ(FirstCharactersUtf8("ÀÈÌÒÙàèìòùéçX", 12), "ÀÈÌÒÙàèìòùéç");
  EXPECT_EQ(FirstCharactersUtf8("A01", 12), "A01");
  EXPECT_EQ(FirstCharactersUtf8("n°1", 2), "n°");
}

TEST(TextTest, TrimAndUpperCase) {
  EXPECT_EQ(Trim(" \t a b \t"), "a b");
  // The carriage return does not count as a blank unless the second argument asks for it.
  EXPECT_EQ(Trim("x\r"), "x\r");
  EXPECT_EQ(Trim("x\r", true), "x");
  EXPECT_EQ(UpperAscii("mario àè-1"), "MARIO àè-1");
}

struct PulituraCase {
  const char* name;
  std::string testo;
  TextRule regola;
  std::size_t massimo;
  std::string atteso;
};
void PrintTo(const PulituraCase& c, std::ostream* os) { *os << c.name; }

// NoControls turns each control character, DEL included, into one question mark and keeps accented
// letters. PrintableAsciiOnly works on bytes: a tab and the two-byte è give three question marks.
// In "abcdefèghi" the limit of 7 falls after the first byte of è, so one question mark is left.
const PulituraCase kPuliture[] = {
    {.name = "ControlsBecomeQuestionMarks", .testo = std::string("A\tB\x7F\x01" "C"),
     .regola = TextRule::NoControls, .massimo = 40, .atteso = "A?B??C"},
    {.name = "Utf8KeptAndCountedByCharacter", .testo = "ÀÈÌ-n°1\n", .regola = TextRule::NoControls,
     .massimo = 6, .atteso = "ÀÈÌ-n°"},
    {.name = "OnlyPrintableAsciiEachByteOnce", .testo = "text/x;\tè", .regola = TextRule::PrintableAsciiOnly,
     .massimo = 80, .atteso = "text/x;???"},
    {.name = "PrintableAsciiCutByBytes", .testo = "abcdefèghi", .regola = TextRule::PrintableAsciiOnly,
     .massimo = 7, .atteso = "abcdef?"},
};

class TestoPerMessaggioTest : public ::testing::TestWithParam<PulituraCase> {};

TEST_P(TestoPerMessaggioTest, KeepsWhatTheRuleKeeps) {
  const PulituraCase& c = GetParam();
  EXPECT_EQ(TextForMessage(c.testo, c.regola, c.massimo), c.atteso);
}

INSTANTIATE_TEST_SUITE_P(All, TestoPerMessaggioTest, ::testing::ValuesIn(kPuliture),
                         [](const auto& info) { return std::string(info.param.name); });

struct InteroCase {
  const char* name;
  const char* testo;
  std::optional<std::int32_t> valore;  // nullopt: not a whole 32-bit number
};

// The smallest value is written as a subtraction because 2147483648 does not fit a 32-bit int and
// the minus sign is applied to it afterwards.
const InteroCase kInteri[] = {
    {"Plain", "12", 12},         {"Plus", "+7", 7},
    {"Minus", "-3", -3},         {"Blanks", " 1 ", 1},
    {"Empty", "", std::nullopt}, {"Letters", "abc", std::nullopt},
    {"Fraction", "1.5", std::nullopt}, {"TwoSigns", "+-1", std::nullopt},
    {"TooLarge", "2147483648", std::nullopt}, {"Smallest", "-2147483648", -2147483647 - 1},
};

class LeggiInteroTest : public ::testing::TestWithParam<InteroCase> {};

// The two rules differ only where the text is not a number.
TEST_P(LeggiInteroTest, BothRules) {
  const InteroCase& c = GetParam();
  // Under this rule 2147483648, one past the largest value, gives 0 just as letters do.
  EXPECT_EQ(ReadInteger(c.testo, IntegerRule::ZeroIfNotNumber), c.valore.value_or(0));
  if (c.valore)
    EXPECT_EQ(ReadInteger(c.testo, IntegerRule::ErrorIfNotNumber), *c.valore);
  else
    EXPECT_THROW(ReadInteger(c.testo, IntegerRule::ErrorIfNotNumber), NotAnInteger);
}

INSTANTIATE_TEST_SUITE_P(All, LeggiInteroTest, ::testing::ValuesIn(kInteri),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvan
