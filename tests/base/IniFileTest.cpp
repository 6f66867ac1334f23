#include "base/IniFile.h"

#include <gtest/gtest.h>

namespace corvan {
namespace {

struct ReadCase {
  const char* name;
  const char* text;
  const char* section;
  const char* key;
  const char* expected;  // nullptr: missing
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

const ReadCase kReadCases[] = {
    {"lf", "[CONFIG]\nPorta=9000\n", "CONFIG", "Porta", "9000"},
    {"crlf", "[CONFIG]\r\nPorta=9000\r\n", "CONFIG", "Porta", "9000"},
    {"cr_only", "[A]\rx=1\r[CONFIG]\rPorta=9000\r", "CONFIG", "Porta", "9000"},
    {"section_case", "[config]\nPorta=1\n", "CONFIG", "Porta", "1"},
    {"key_case", "[CONFIG]\nPORTA=2\n", "CONFIG", "porta", "2"},
    {"blanks_trimmed", "[ CONFIG ]\n  Nome Server = SRV  \n", "CONFIG", "Nome Server", "SRV"},
    {"value_keeps_inner_equals", "[A]\nk=a=b\n", "A", "k", "a=b"},
    {"empty_value", "[A]\nk=\n", "A", "k", ""},
    {"first_of_repeated_key", "[A]\nk=1\nk=2\n", "A", "k", "1"},
    {"repeated_section_merges", "[A]\nx=1\n[B]\n[a]\nk=3\n", "A", "k", "3"},
    {"comment_line", "[A]\n;k=1\n", "A", "k", nullptr},
    {"key_before_section", "k=1\n[A]\n", "A", "k", nullptr},
    {"missing_section", "[A]\nk=1\n", "B", "k", nullptr},
    {"not_ini_text", "\x01\x02 binary junk", "A", "k", nullptr},
};

class IniReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(IniReadTest, Reads) {
  const ReadCase& c = GetParam();
  auto value = IniFile::FromText(c.text).Get(c.section, c.key);
  if (c.expected == nullptr) {
    EXPECT_FALSE(value.has_value()) << *value;
  } else {
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value, c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, IniReadTest, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IniFileTest, IntegerFallsBackOnNonNumbers) {
  auto ini = IniFile::FromText("[CONFIG]\nA=abc\nB=9000\nC=\nD=12x\nE=+7\n");
  EXPECT_EQ(ini.ReadInteger("CONFIG", "A", 8080), 8080);
  EXPECT_EQ(ini.ReadInteger("CONFIG", "B", 8080), 9000);
  EXPECT_EQ(ini.ReadInteger("CONFIG", "C", 8080), 8080);
  EXPECT_EQ(ini.ReadInteger("CONFIG", "D", 8080), 8080);
  EXPECT_EQ(ini.ReadInteger("CONFIG", "E", 8080), 7);
  EXPECT_EQ(ini.ReadInteger("CONFIG", "Missing", 8080), 8080);
}

TEST(IniFileTest, SectionsInOrderOfFirstAppearance) {
  auto ini = IniFile::FromText("[B]\n[a]\n[b]\n[C]\n");
  EXPECT_EQ(ini.Sections(), (std::vector<std::string>{"B", "a", "C"}));
}

TEST(IniFileTest, SetThenRoundTrip) {
  auto ini = IniFile::FromText("[CONFIG]\nNome Server=OLD\n");
  ini.Set("config", "nome server", "SRV");
  ini.Set("CONFIG", "Lettera Disco Server", "D");
  ini.Set("Other", "k", "v");
  auto again = IniFile::FromText(ini.ToText());
  EXPECT_EQ(again.ReadString("CONFIG", "Nome Server"), "SRV");
  EXPECT_EQ(again.ReadString("CONFIG", "Lettera Disco Server"), "D");
  EXPECT_EQ(again.ReadString("Other", "k"), "v");
  EXPECT_EQ(again.Keys("CONFIG").size(), 2u);
}

struct InPlaceCase {
  const char* name;
  const char* text;
  const char* expected;  // after setting "Nome Server" of "CONFIG" to SRV
};

// Only the one key changes; everything a person or the management system
// wrote in the file stays.
TEST(IniFileTest, ImpostaNelTestoChangesOneKeyInPlace) {
  const InPlaceCase cases[] = {
      {"ReplacesTheLineTheReaderUses", "; dati\r\n[CONFIG]\r\nnome server = OLD\r\nNome Server=SECOND\r\nAlias=A\r\n",
       "; dati\r\n[CONFIG]\r\nNome Server=SRV\r\nNome Server=SECOND\r\nAlias=A\r\n"},
      {"AddsAtTheEndOfTheSection", "top=1\n[CONFIG]\nAlias=A\n\n[ALTRO]\nx=1\n",
       "top=1\n[CONFIG]\nAlias=A\nNome Server=SRV\n\n[ALTRO]\nx=1\n"},
      {"AddsTheSection", "# only a comment", "# only a comment\r\n[CONFIG]\r\nNome Server=SRV\r\n"},
      {"EmptyFile", "", "[CONFIG]\r\nNome Server=SRV\r\n"},
      {"SectionLetterCase", "[config]\r\n", "[config]\r\nNome Server=SRV\r\n"},
      {"RepeatedSectionUsesTheFirstKey", "[CONFIG]\nA=1\n[X]\n[CONFIG]\nNome Server=OLD\n",
       "[CONFIG]\nA=1\n[X]\n[CONFIG]\nNome Server=SRV\n"},
  };
  for (const auto& c : cases) {
    const std::string out = IniFile::ImpostaNelTesto(c.text, "CONFIG", "Nome Server", "SRV");
    EXPECT_EQ(out, c.expected) << c.name;
    EXPECT_EQ(IniFile::FromText(out).ReadString("CONFIG", "Nome Server"), "SRV") << c.name;
  }
}

}  // namespace
}  // namespace corvan
