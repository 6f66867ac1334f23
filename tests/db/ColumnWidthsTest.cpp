#include "db/ColumnWidths.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "db/Database.h"
#include "db/Statement.h"
#include "db/Transaction.h"
#include "support/TestDatabaseFolder.h"

namespace corvan {
namespace {

using test::TestDatabaseFolder;

// A site whose article code was widened beyond our demo schema's 30, with a
// domain-typed extension and columns that are not text.
const std::vector<std::string> kSchema = {
    "CREATE DOMAIN D_ESTENSIONE AS VARCHAR(12)",
    "CREATE TABLE ANAMAG (CODICE VARCHAR(50) NOT NULL, ESTENSIONE D_ESTENSIONE, FISSO CHAR(7),"
    " QUANTITA NUMERIC(15,3), DESCRIZIONE VARCHAR(80) CHARACTER SET UTF8)",
};

struct WidthCase {
  std::string name;
  std::string table;
  std::string column;
  std::optional<int> expected;
};

void PrintTo(const WidthCase& c, std::ostream* os) { *os << c.name; }

const WidthCase kCases[] = {
    {.name = "WidenedVarchar", .table = "ANAMAG", .column = "CODICE", .expected = 50},
    {.name = "ThroughADomain", .table = "ANAMAG", .column = "ESTENSIONE", .expected = 12},
    {.name = "Char", .table = "ANAMAG", .column = "FISSO", .expected = 7},
    // Characters, not bytes: a UTF8 column of 80 characters takes 320 bytes.
    {.name = "MultiByteCharacterSet", .table = "ANAMAG", .column = "DESCRIZIONE", .expected = 80},
    {.name = "NotText", .table = "ANAMAG", .column = "QUANTITA", .expected = std::nullopt},
    {.name = "NoSuchColumn", .table = "ANAMAG", .column = "NESSUNA", .expected = std::nullopt},
    {.name = "NoSuchTable", .table = "NESSUNA", .column = "CODICE", .expected = std::nullopt},
};

class ColumnWidthTest : public ::testing::TestWithParam<WidthCase> {
 protected:
  static void SetUpTestSuite() {
    folder_ = new TestDatabaseFolder();
    db_ = new Database(folder_->Create("larghezze.fdb", kSchema));
  }
  static void TearDownTestSuite() {
    delete db_;
    delete folder_;
  }
  static TestDatabaseFolder* folder_;
  static Database* db_;
};
TestDatabaseFolder* ColumnWidthTest::folder_ = nullptr;
Database* ColumnWidthTest::db_ = nullptr;

TEST_P(ColumnWidthTest, ReadsTheDeclaredWidth) {
  const WidthCase& c = GetParam();
  EXPECT_EQ(ReadColumnWidth(*db_, c.table, c.column), c.expected) << c.name;
  // The object reads the whole table at once and answers the same, or the
  // fallback where there is no width.
  EXPECT_EQ(ColumnWidths(*db_).Width(c.table, c.column, -1), c.expected.value_or(-1)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Columns, ColumnWidthTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

// An object reads each column once for its attachment; a column the
// database does not know answers the caller's fallback.
TEST(ColumnWidthsTest, RemembersWidthsAndFallsBackForUnknownColumns) {
  TestDatabaseFolder folder;
  Database db = folder.Create("larghezze.fdb", kSchema);
  ColumnWidths widths(db);
  EXPECT_EQ(widths.Width("ANAMAG", "CODICE", 30), 50);
  EXPECT_EQ(widths.Width("ANAMAG", "NESSUNA", 30), 30);

  // Widening the column afterwards is not seen by the same object: it keeps
  // what it read for this attachment.
  {
    Transaction tr(db);
    tr.Start();
    Statement(db, tr, "ALTER TABLE ANAMAG ALTER CODICE TYPE VARCHAR(60)").Execute();
    tr.Commit();
  }
  EXPECT_EQ(widths.Width("ANAMAG", "CODICE", 30), 50);
  EXPECT_EQ(ColumnWidths(db).Width("ANAMAG", "CODICE", 30), 60);
}

// Given the caller's transaction, the widths are read there while it is
// active (its snapshot still shows the width from before a widening), and in
// a transaction of their own when it is not.
TEST(ColumnWidthsTest, ReadsInTheCallersTransactionWhileItIsActive) {
  TestDatabaseFolder folder;
  Database db = folder.Create("larghezze.fdb", kSchema);
  Transaction chiamante(db, {Tpb::concurrency, Tpb::nowait});
  chiamante.Start();
  {
    Transaction tr(db);
    tr.Start();
    Statement(db, tr, "ALTER TABLE ANAMAG ALTER CODICE TYPE VARCHAR(60)").Execute();
    tr.Commit();
  }
  EXPECT_EQ(ColumnWidths(db, &chiamante).Width("ANAMAG", "CODICE", 30), 50);
  chiamante.Commit();
  EXPECT_EQ(ColumnWidths(db, &chiamante).Width("ANAMAG", "CODICE", 30), 60);
}

}  // namespace
}  // namespace corvan
