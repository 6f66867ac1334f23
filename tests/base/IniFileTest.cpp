/*
 * Checks reading and editing of INI text held in memory. A table feeds FromText and looks up one
 * section and key per row, which fixes the rules for line ends, letter case, blanks, repeats and
 * comments. Other tests cover integers with a fallback, the order of sections, and changes made
 * either on the parsed object or directly on the text.
 */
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

// Sections repeated in another letter case count as one: in repeated_section_merges the k=3 under
// [a] is found in section A. With a repeated key the first value stays. A key above the first
// header belongs to no section, so a lookup in A does not find it.
const ReadCase kReadCases[] = {
    {.name = "lf", .text = "[CONFIG]\nPorta=9000\n", .section = "CONFIG", .key = "Porta", .expected = "9000"},
    {.name = "crlf", .text = "[CONFIG]\r\nPorta=9000\r\n", .section = "CONFIG", .key = "Porta", .expected = "9000"},
    {.name = "cr_only",
     .text = "[A]\rx=1\r[CONFIG]\rPorta=9000\r",
     .section = "CONFIG",
     .key = "Porta",
     .expected = "9000"},
    {.name = "section_case", .text = "[config]\nPorta=1\n", .section = "CONFIG", .key = "Porta", .expected = "1"},
    {.name = "key_case", .text = "[CONFIG]\nPORTA=2\n", .section = "CONFIG", .key = "porta", .expected = "2"},
    {.name = "blanks_trimmed",
     .text = "[ CONFIG ]\n  Nome Server = SRV  \n",
     .section = "CONFIG",
     .key = "Nome Server",
     .expected = "SRV"},
    {.name = "value_keeps_inner_equals", .text = "[A]\nk=a=b\n", .section = "A", .key = "k", .expected = "a=b"},
    {.name = "empty_value", .text = "[A]\nk=\n", .section = "A", .key = "k", .expected = ""},
    {.name = "first_of_repeated_key", .text = "[A]\nk=1\nk=2\n", .section = "A", .key = "k", .expected = "1"},
    {.name = "repeated_section_merges",
     .text = "[A]\nx=1\n[B]\n[a]\nk=3\n",
     .section = "A",
     .key = "k",
     .expected = "3"},
    {.name = "comment_line", .text = "[A]\n;k=1\n", .section = "A", .key = "k", .expected = nullptr},
    {.name = "key_before_section", .text = "k=1\n[A]\n", .section = "A", .key = "k", .expected = nullptr},
    {.name = "missing_section", .text = "[A]\nk=1\n", .section = "B", .key = "k", .expected = nullptr},
    {.name = "not_ini_text", .text = "\x01\x02 binary junk", .section = "A", .key = "k", .expected = nullptr},
};

class IniReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(IniReadTest, Reads) {
  const ReadCase& c = GetParam();
  // Get answers an optional, so a key with nothing after its equals sign gives an empty string,
  // while an absent key gives no value.
  auto value = IniFile::FromText(c.text).Get(c.section, c.key);
  if (c.expected == nullptr) {
    // The streamed *value is evaluated only when the expectation fails, which is when the optional
    // holds a value, so an empty one is not dereferenced.
    EXPECT_FALSE(value.has_value()) << *value;
  } else {
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value, c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, IniReadTest, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IniFileTest, IntegerFallsBackOnNonNumbers) {
  // The whole value must be a number: 12x gives the fallback 8080 and not 12. A leading plus is
  // accepted, so +7 gives 7.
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
  // [b] repeats [B], so it adds no entry, and the spelling seen first is the one listed.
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
  // Two keys and not three: setting "nome server" replaced the value of "Nome Server" instead of
  // adding a second spelling.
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
  // An added line takes the line ending of the text, \n or \r\n, and text without a line break
  // gets \r\n. A new key goes after the last key of its section, before the blank line that
  // follows. When the section is repeated and the key stands in the later part, it is changed
  // there and not added to the first.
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
    // Reading the result back shows that the edited line is the one the reader picks, which
    // matters when the key occurs twice.
    EXPECT_EQ(IniFile::FromText(out).ReadString("CONFIG", "Nome Server"), "SRV") << c.name;
  }
}

}  // namespace
}  // namespace corvan
