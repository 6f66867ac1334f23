/*
 * Checks how NamedSql::Parse rewrites SQL with :NAME parameters into the positional form with ?
 * and lists the names. Each table row runs as a test of its own that compares both results
 * exactly, so text that is no parameter must come through unchanged.
 */
#include "db/NamedSql.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace corvan {
namespace {

// names has one entry for each ? in positional, in the same order and upper-cased. Repeats stay:
// three marks give QTA, QTA, NRIGA.
struct Case {
  std::string name;
  std::string sql;
  std::string positional;
  std::vector<std::string> names;
};

// In LoneColonKept neither a colon before a space nor :1 starts a parameter. An unterminated
// literal runs to the end of the text and raises no error.
const Case kCases[] = {
    {"NoParameters", "SELECT 1 FROM RDB$DATABASE", "SELECT 1 FROM RDB$DATABASE", {}},
    {"SeveralNamesUpperCased", "SELECT * FROM T WHERE A=:Mag AND B = :codice_1",
     "SELECT * FROM T WHERE A=? AND B = ?", {"MAG", "CODICE_1"}},
    {"RepeatedName", "UPDATE R SET Q=Q+:QTA, I=I+P*:QTA WHERE N=:NRIGA", "UPDATE R SET Q=Q+?, I=I+P*? WHERE N=?",
     {"QTA", "QTA", "NRIGA"}},
    {"NameEndsAtNonNameCharacter", "VALUES(:A,:B)", "VALUES(?,?)", {"A", "B"}},
    {"DollarInName", "WHERE X=:A$B", "WHERE X=?", {"A$B"}},
    {"ColonInStringLiteral", "SELECT 'a:b', ':X' FROM T WHERE C=:C", "SELECT 'a:b', ':X' FROM T WHERE C=?", {"C"}},
    {"DoubledQuoteInLiteral", "WHERE A='it''s :NOT' AND B=:B", "WHERE A='it''s :NOT' AND B=?", {"B"}},
    {"QuotedIdentifier", "SELECT \"a:b\" FROM T WHERE D=:D", "SELECT \"a:b\" FROM T WHERE D=?", {"D"}},
    {"LineComment", "SELECT 1 -- :NOT here\nFROM T WHERE E=:E", "SELECT 1 -- :NOT here\nFROM T WHERE E=?", {"E"}},
    {"BlockComment", "SELECT /* :NOT\n:NEITHER */ :F FROM T", "SELECT /* :NOT\n:NEITHER */ ? FROM T", {"F"}},
    {"QString", "SELECT q'{it's :NOT}' FROM T WHERE G=:G", "SELECT q'{it's :NOT}' FROM T WHERE G=?", {"G"}},
    {"LoneColonKept", "SELECT a : b, :1 FROM T", "SELECT a : b, :1 FROM T", {}},
    {"UnterminatedLiteral", "SELECT ':X", "SELECT ':X", {}},
};

// GoogleTest finds this by argument type and prints the case name in failure messages.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class NamedSqlTest : public ::testing::TestWithParam<Case> {};

TEST_P(NamedSqlTest, ParsesIntoPositionalForm) {
  const Case& c = GetParam();
  NamedSql parsed = NamedSql::Parse(c.sql);
  EXPECT_EQ(parsed.positional, c.positional) << c.sql;
  EXPECT_EQ(parsed.names, c.names) << c.sql;
}

INSTANTIATE_TEST_SUITE_P(All, NamedSqlTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace corvan
