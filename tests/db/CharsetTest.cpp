// Text through a UTF8 attachment into columns of character set NONE (which hold
// Windows-1252 bytes in this market) and WIN1252 (which Firebird transliterates).

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "db/Database.h"
#include "db/DbError.h"
#include "db/Statement.h"
#include "db/Transaction.h"
#include "support/TestDatabaseFolder.h"

namespace corvan {
namespace {

using test::TestDatabaseFolder;

// The text is 14 characters but 22 bytes in UTF-8, so it fits the CHAR(20) column of set NONE only
// once converted to one byte per character. A hex escape takes in all hex digits after it, so each
// one here is followed by a space or another escape.
const char* const kItalian = "perch\xC3\xA9 \xC3\xA0\xC3\xA8\xC3\xAC\xC3\xB2\xC3\xB9 \xE2\x82\xAC";  // perché àèìòù €
const char* const kItalianCp1252 = "perch\xE9 \xE0\xE8\xEC\xF2\xF9 \x80";
const char* const kOmega = "\xCE\xA9";  // no Windows-1252 form

struct Case {
  std::string name;
  std::string column;
  // Decides which outcome is expected for a character the code page lacks.
  bool none;  // character set NONE: the layer converts; WIN1252: Firebird does
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kCases[] = {
    {"VarcharNone", "VN", true},
    {"CharNone", "CN", true},
    {"VarcharWin1252", "VW", false},
    {"BlobNone", "BN", true},
    {"BlobWin1252", "BW", false},
};

// Each test gets a new database with one table; the parameter selects which column is written and
// read.
class CharsetTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    db_ = folder_.Create(
        "cs.fdb", {"CREATE TABLE CS (ID INTEGER NOT NULL PRIMARY KEY,"
                   "  VN VARCHAR(30) CHARACTER SET NONE, CN CHAR(20) CHARACTER SET NONE,"
                   "  VW VARCHAR(30) CHARACTER SET WIN1252,"
                   "  BN BLOB SUB_TYPE TEXT CHARACTER SET NONE, BW BLOB SUB_TYPE TEXT CHARACTER SET WIN1252)"});
    // One transaction serves the whole test, so rows are read back without a commit.
    tr_ = std::make_unique<Transaction>(db_, TpbSet{Tpb::concurrency, Tpb::nowait});
    tr_->Start();
  }
  void TearDown() override { tr_.reset(); }

  void Insert(int id, const std::string& text) {
    // A column name cannot be a bound parameter, so it is joined into the text; the value is bound
    // and passes through the conversion under test.
    Statement ins(db_, *tr_, "INSERT INTO CS (ID, " + GetParam().column + ") VALUES (:ID, :T)");
    ins.SetInt32("ID", id);
    ins.SetString("T", text);
    ins.Execute();
  }

  // The order matters: members are destroyed in reverse, so the transaction goes before the
  // database and the database before its folder.
  TestDatabaseFolder folder_;
  Database db_;
  std::unique_ptr<Transaction> tr_;
};

TEST_P(CharsetTest, UnicodeTextRoundTripsAndIsStoredAsWindows1252) {
  const std::string& col = GetParam().column;
  Insert(1, kItalian);
  // The cast to OCTETS returns the stored bytes with no character set conversion, which shows what
  // the column really holds.
  Statement sel(db_, *tr_,
                "SELECT " + col + " AS T, CAST(" + col + " AS VARCHAR(40) CHARACTER SET OCTETS) AS RAW "
                "FROM CS WHERE ID = 1");
  sel.Execute();
  ASSERT_FALSE(sel.Eof());
  // Trimmed because CHAR(20) pads the 14 characters with spaces.
  EXPECT_EQ(sel.AsTrimmed("T"), kItalian);
  EXPECT_EQ(sel.AsTrimmed("RAW"), kItalianCp1252);
}

// A comparison has to convert its parameter as an insert does: the 22 UTF-8 bytes would not equal
// the 14 stored ones.
TEST_P(CharsetTest, TextParameterFindsTheRow) {
  Insert(1, kItalian);
  Statement sel(db_, *tr_, "SELECT ID FROM CS WHERE " + GetParam().column + " = :T");
  sel.SetString("T", kItalian);
  sel.Execute();
  ASSERT_FALSE(sel.Eof());
  EXPECT_EQ(sel.AsInteger("ID"), 1);
}

TEST_P(CharsetTest, CharacterOutsideTheCodePage) {
  if (GetParam().none) {
    // The layer puts a question mark in place of the omega and the insert succeeds.
    Insert(1, std::string("a") + kOmega + "b");
    Statement sel(db_, *tr_, "SELECT " + GetParam().column + " AS T FROM CS WHERE ID = 1");
    sel.Execute();
    EXPECT_EQ(sel.AsTrimmed("T"), "a?b");
  } else {
    try {
      // Firebird refuses the whole insert instead of replacing the character.
      Insert(1, std::string("a") + kOmega + "b");
      FAIL() << "Firebird took a character WIN1252 lacks";
    } catch (const DbError& e) {
      EXPECT_NE(std::string(e.what()).find("Cannot transliterate character between character sets"),
                std::string::npos)
          << e.what();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(All, CharsetTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace corvan
