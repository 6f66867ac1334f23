// The service log's formatting of a line's arguments: each one written as
// what it is, in the forms the service's lines use.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "base/ServiceLog.h"

namespace corvan {
namespace {

// The result in made is computed while kCases is initialised, before main, so a formatter that
// throws would end the program before any test runs.
struct FormatCase {
  const char* name;
  std::string made;
  const char* expected;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FormatCase.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

// Must stay above kCases: objects in one source file are initialised in the order of their
// definitions, and the first case reads it.
const std::string kClient = "10.1.2.3";

// A width pads but never cuts: 42 under %05d gives 00042, while "abcd" under %3s stays whole.
const FormatCase kCases[] = {
    {"texts_and_a_long", FormatLogText("%s %s %s: 413 declared length %ld", {kClient, "POST", std::string("/x"), 6000000L}),
     "10.1.2.3 POST /x: 413 declared length 6000000"},
    {"unsigned_short", FormatLogText("Server started on port %hu", {std::uint16_t{8080}}), "Server started on port 8080"},
    {"negative_int", FormatLogText("%d and %u", {-42, 7u}), "-42 and 7"},
    {"percent_sign", FormatLogText("%d%% done", {50}), "50% done"},
    {"widths", FormatLogText("[%5d][%05d][%-4s][%3s]", {42, 42, "ab", "abcd"}), "[   42][00042][ab  ][abcd]"},
    {"hexadecimal", FormatLogText("%x %X", {255, 255}), "ff FF"},
    {"long_long_modifier", FormatLogText("%Ld MiB", {64LL}), "64 MiB"},
    {"letter_ignored_for_the_kind", FormatLogText("%d %s", {"testo", 3}), "testo 3"},
    {"missing_argument", FormatLogText("%s and %s", {"one"}), "one and [ERRFMT]"},
    {"extra_argument_left_out", FormatLogText("only %s", {"one", "two"}), "only one"},
    {"unfinished_spec", FormatLogText("ends %", {1}), "ends %"},
};

class FormatLogTextTest : public ::testing::TestWithParam<FormatCase> {};

// One side is a std::string, so the texts are compared and not the pointers.
TEST_P(FormatLogTextTest, WritesEachArgumentInItsPlace) {
  EXPECT_EQ(GetParam().made, GetParam().expected) << GetParam().name;
}

// The names become part of the test names, so each must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, FormatLogTextTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvan
