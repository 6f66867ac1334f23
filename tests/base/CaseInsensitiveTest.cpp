// Letter-case folding of names: ASCII letters only, and the ordering agrees
// with the equality.

#include "base/CaseInsensitive.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

namespace corvan {
namespace {

// Runs one table of name pairs through EqualsNoCase and CaseInsensitiveLess, each pair in both
// directions, then uses the ordering as a map's comparator.
struct CasoNome {
  std::string_view a;
  std::string_view b;
  bool uguali;
};

// The last two pairs differ by 0x20, just as upper and lower case letters do, but lie right
// outside the letter ranges: folding by that bit alone would make them equal.
const CasoNome kCasi[] = {
    {.a = "user_name", .b = "USER_NAME", .uguali = true},
    {.a = "Application/JSON", .b = "application/json", .uguali = true},
    {.a = "", .b = "", .uguali = true},
    {.a = "CONFIG", .b = "CONFI", .uguali = false},
    {.a = "CONFIG", .b = "CONFIGX", .uguali = false},
    // Bytes outside A-Z/a-z are compared as they are.
    {.a = "caf\xC3\xA8", .b = "CAF\xC3\x88", .uguali = false},
    {.a = "caf\xC3\xA8", .b = "CAF\xC3\xA8", .uguali = true},
    {.a = "[", .b = "{", .uguali = false},
    {.a = "@", .b = "`", .uguali = false},
};

TEST(CaseInsensitiveTest, EqualityFoldsOnlyAsciiLettersAndAgreesWithTheOrdering) {
  const CaseInsensitiveLess less;
  for (const CasoNome& c : kCasi) {
    EXPECT_EQ(EqualsNoCase(c.a, c.b), c.uguali) << c.a << " / " << c.b;
    EXPECT_EQ(EqualsNoCase(c.b, c.a), c.uguali) << c.b << " / " << c.a;
    // Neither name sorting before the other is how std::map recognises equal keys.
    EXPECT_EQ(!less(c.a, c.b) && !less(c.b, c.a), c.uguali) << c.a << " / " << c.b;
  }
}

TEST(CaseInsensitiveTest, MapFindsAKeyInAnyLetterCaseFromAView) {
  std::map<std::string, int, CaseInsensitiveLess> posizioni{{"CODICE", 1}, {"Estensione", 2}};
  // Looking up a string_view in a map with string keys compiles only because the comparator is
  // transparent.
  const auto trovato = posizioni.find(std::string_view("estensione"));
  ASSERT_NE(trovato, posizioni.end());
  EXPECT_EQ(trovato->second, 2);
  EXPECT_EQ(posizioni.find(std::string_view("CODIC")), posizioni.end());
}

}  // namespace
}  // namespace corvan
