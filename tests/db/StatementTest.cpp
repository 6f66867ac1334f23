/*
 * Runs Statement against a real Firebird database, from binding parameters and reading columns to
 * cursors, re-execution, transaction changes and errors. The fixture gives each test a new
 * database with the table V and one started transaction. Two tables of cases drive the conversions
 * and the failures: a case supplies the SQL or the column and the calls to make, and a shared test
 * body runs them. The other tests follow one statement through a sequence of calls, where the
 * order of the steps is what is being checked.
 */
#include "db/Statement.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "db/Database.h"
#include "db/DbError.h"
#include "db/Transaction.h"
#include "support/TestDatabaseFolder.h"

namespace corvan {
namespace {

using test::TestDatabaseFolder;

// One column of each type the warehouse tables use; text columns take the
// database's default character set (NONE), as in the management system's files.
const std::vector<std::string> kSchema = {
    "CREATE TABLE V ("
    "  ID INTEGER NOT NULL PRIMARY KEY,"
    "  S VARCHAR(40), C CHAR(5),"
    "  N15 NUMERIC(15,2), D93 DECIMAL(9,3),"
    "  SI SMALLINT, I INTEGER, BI BIGINT, DP DOUBLE PRECISION, FL FLOAT,"
    "  DT DATE, TS TIMESTAMP, TM TIME,"
    "  BT BLOB SUB_TYPE TEXT, BB BLOB SUB_TYPE BINARY, BO BOOLEAN)",
};

// The members are destroyed in reverse order, so the database object goes before the folder that
// holds its file.
class StatementTest : public ::testing::Test {
 protected:
  // A snapshot transaction that fails at once on a lock conflict instead of waiting, so a conflict
  // can't hang the test.
  void SetUp() override {
    db_ = folder_.Create("s.fdb", kSchema);
    tr_ = std::make_unique<Transaction>(db_, TpbSet{Tpb::concurrency, Tpb::nowait});
    tr_->Start();
  }
  // Ends the transaction while db_ still exists. The statements are locals of the test body, so
  // they are already gone by now.
  void TearDown() override { tr_.reset(); }

  // Reuses one statement for the whole list. The rows stay uncommitted in tr_: statements in that
  // transaction see them, another transaction doesn't until tr_ commits.
  void InsertIds(std::initializer_list<int> ids) {
    Statement ins(db_, *tr_, "INSERT INTO V (ID) VALUES (:ID)");
    for (int id : ids) {
      ins.SetInt32("ID", id);
      ins.Execute();
    }
  }

  TestDatabaseFolder folder_;
  Database db_;
  std::unique_ptr<Transaction> tr_;
};

// --- Values in and out, one case per type and conversion ---

struct ValueCase {
  std::string name;
  // Column of V under test. It is spliced into the SQL text, since a column name can't be a
  // parameter.
  std::string column;
  std::function<void(Statement&)> set;    // sets parameter VAL
  std::function<void(Statement&)> check;  // reads column X of the current row
};

// The setter's type often differs from the column's on purpose, as with text into INTEGER or an
// integer into VARCHAR, so these cases cover the conversion as well as the round trip.
const ValueCase kValueCases[] = {
    {"VarcharText", "S", [](Statement& s) { s.SetString("VAL", "abc 'x' : y"); },
     [](Statement& s) { EXPECT_EQ(s.AsString("X"), "abc 'x' : y"); }},
    {"CharComesPadded", "C", [](Statement& s) { s.SetString("VAL", "ab"); },
     [](Statement& s) {
       // CHAR(5) is filled up with blanks: "ab" comes back with three more. AsString keeps them
       // and AsTrimmed drops them.
       EXPECT_EQ(s.AsString("X"), "ab   ");
       EXPECT_EQ(s.AsTrimmed("X"), "ab");
     }},
    {"IntegerIntoVarchar", "S", [](Statement& s) { s.SetInt32("VAL", 12); },
     [](Statement& s) { EXPECT_EQ(s.AsString("X"), "12"); }},
    {"NumericFromDouble", "N15", [](Statement& s) { s.SetDouble("VAL", 1234.56); },
     [](Statement& s) {
       EXPECT_DOUBLE_EQ(s.AsDouble("X"), 1234.56);
       EXPECT_EQ(s.AsString("X"), "1234.56");
       // Reading as an integer rounds and doesn't cut: 1234.56 gives 1235, not 1234.
       EXPECT_EQ(s.AsInteger("X"), 1235);
     }},
    {"NumericFromInteger", "N15", [](Statement& s) { s.SetInt32("VAL", 7); },
     [](Statement& s) {
       // The text has as many decimals as the column's scale, so 7 in a NUMERIC(15,2) reads
       // "7.00".
       EXPECT_EQ(s.AsString("X"), "7.00");
       EXPECT_EQ(s.AsInt64("X"), 7);
     }},
    {"NumericSmallNegative", "N15", [](Statement& s) { s.SetDouble("VAL", -0.05); },
     [](Statement& s) {
       // The column stores the scaled integer -5. The integer part of the value is 0, so the minus
       // sign and the zero after the point must be written separately from it.
       EXPECT_EQ(s.AsString("X"), "-0.05");
       EXPECT_DOUBLE_EQ(s.AsDouble("X"), -0.05);
       EXPECT_EQ(s.AsInteger("X"), 0);
     }},
    {"NumericFromText", "N15", [](Statement& s) { s.SetString("VAL", "3.14"); },
     [](Statement& s) { EXPECT_DOUBLE_EQ(s.AsDouble("X"), 3.14); }},
    {"DecimalRoundsHalfAwayFromZero", "D93", [](Statement& s) { s.SetDouble("VAL", -12.5); },
     [](Statement& s) {
       EXPECT_EQ(s.AsString("X"), "-12.500");
       // -12.5 lies halfway between two integers. Rounding to even or towards zero would give -12.
       EXPECT_EQ(s.AsInteger("X"), -13);
     }},
    {"Smallint", "SI", [](Statement& s) { s.SetInt32("VAL", -32768); },
     [](Statement& s) { EXPECT_EQ(s.AsInteger("X"), -32768); }},
    {"IntegerFromText", "I", [](Statement& s) { s.SetString("VAL", "42"); },
     [](Statement& s) {
       EXPECT_EQ(s.AsInteger("X"), 42);
       EXPECT_EQ(s.AsString("X"), "42");
     }},
    {"BigintBeyondDoublePrecision", "BI", [](Statement& s) { s.SetInt64("VAL", 9007199254740993LL); },
     [](Statement& s) {
       // This is 2^53 + 1, the first positive integer a double can't hold. A detour through a
       // double would return 9007199254740992.
       EXPECT_EQ(s.AsInt64("X"), 9007199254740993LL);
       EXPECT_EQ(s.AsString("X"), "9007199254740993");
       // The value doesn't fit in 32 bits, and AsInteger raises an error rather than returning a
       // truncated number.
       EXPECT_THROW(s.AsInteger("X"), DbError);
     }},
    {"Double", "DP", [](Statement& s) { s.SetDouble("VAL", 1.0 / 3); },
     [](Statement& s) {
       // Compared exactly, not within a tolerance: the column holds the same double, so no bit may
       // change on the way.
       EXPECT_EQ(s.AsDouble("X"), 1.0 / 3);
       EXPECT_EQ(s.AsString("X"), "0.3333333333333333");
     }},
    {"Float", "FL", [](Statement& s) { s.SetDouble("VAL", 0.5); },
     [](Statement& s) { EXPECT_EQ(s.AsDouble("X"), 0.5); }},
    {"Date", "DT", [](Statement& s) { s.SetDate("VAL", Date{2024, 2, 29}); },
     [](Statement& s) {
       EXPECT_EQ(s.AsDate("X"), (Date{2024, 2, 29}));
       EXPECT_EQ(s.AsString("X"), "2024-02-29");
       // A date read as a date and time gets midnight.
       EXPECT_EQ(s.AsDateTime("X"), (DateTime{Date{2024, 2, 29}, {}}));
     }},
    {"DateFirstDay", "DT", [](Statement& s) { s.SetDate("VAL", Date{1, 1, 1}); },
     [](Statement& s) { EXPECT_EQ(s.AsDate("X"), (Date{1, 1, 1})); }},
    {"DateLastDay", "DT", [](Statement& s) { s.SetDate("VAL", Date{9999, 12, 31}); },
     [](Statement& s) { EXPECT_EQ(s.AsDate("X"), (Date{9999, 12, 31})); }},
    {"Timestamp", "TS", [](Statement& s) { s.SetDateTime("VAL", DateTime{{2025, 3, 27}, {13, 45, 30, 1234}}); },
     [](Statement& s) {
       // The last field counts ten-thousandths of a second, the resolution of Firebird's time
       // types, so 1234 is 0.1234 s.
       EXPECT_EQ(s.AsDateTime("X"), (DateTime{{2025, 3, 27}, {13, 45, 30, 1234}}));
       EXPECT_EQ(s.AsDate("X"), (Date{2025, 3, 27}));
       EXPECT_EQ(s.AsTime("X"), (TimeOfDay{13, 45, 30, 1234}));
       // The text form leaves out the fraction of a second, which only AsDateTime and AsTime give
       // here.
       EXPECT_EQ(s.AsString("X"), "2025-03-27 13:45:30");
     }},
    {"Time", "TM", [](Statement& s) { s.SetTime("VAL", TimeOfDay{23, 59, 59, 9999}); },
     [](Statement& s) {
       EXPECT_EQ(s.AsTime("X"), (TimeOfDay{23, 59, 59, 9999}));
       // The fraction is dropped, not rounded: 23:59:59.9999 must not turn into the next midnight.
       EXPECT_EQ(s.AsString("X"), "23:59:59");
     }},
    {"TextBlob", "BT", [](Statement& s) { s.SetString("VAL", "riga 1\r\nriga 2"); },
     [](Statement& s) { EXPECT_EQ(s.AsString("X"), "riga 1\r\nriga 2"); }},
    {"LongTextBlob", "BT", [](Statement& s) { s.SetString("VAL", std::string(100000, 'x') + "fine"); },
     [](Statement& s) { EXPECT_EQ(s.AsString("X"), std::string(100000, 'x') + "fine"); }},
    {"BinaryBlob", "BB", [](Statement& s) { s.SetString("VAL", std::string("\0\x01\xFF\x80z", 5)); },
     [](Statement& s) { EXPECT_EQ(s.AsString("X"), std::string("\0\x01\xFF\x80z", 5)); }},
    {"Boolean", "BO", [](Statement& s) { s.SetBool("VAL", true); },
     [](Statement& s) {
       EXPECT_TRUE(s.AsBool("X"));
       EXPECT_EQ(s.AsInteger("X"), 1);
       EXPECT_EQ(s.AsString("X"), "true");
     }},
};

void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

// Takes the database and transaction from the fixture and adds the case as parameter, so each case
// starts with an empty table.
class StatementValueTest : public StatementTest, public ::testing::WithParamInterface<ValueCase> {};

// Writes the value with one statement and reads it with another in the same transaction, so no
// commit is needed. The alias X lets the checks work for whatever column the case names.
TEST_P(StatementValueTest, WrittenThroughAParameterAndReadBack) {
  const ValueCase& c = GetParam();
  // The column name is chosen by the test, never by input.
  Statement ins(db_, *tr_, "INSERT INTO V (ID, " + c.column + ") VALUES (:ID, :VAL)");
  ins.SetInt32("ID", 1);
  c.set(ins);
  ins.Execute();
  Statement sel(db_, *tr_, "SELECT " + c.column + " AS X FROM V WHERE ID = :ID");
  sel.SetInt32("ID", 1);
  sel.Execute();
  ASSERT_FALSE(sel.Eof());
  // A NULL also reads as 0 or "", so a lost value could satisfy some of the checks if this didn't
  // come first.
  EXPECT_FALSE(sel.IsNull("X"));
  c.check(sel);
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(All, StatementValueTest, ::testing::ValuesIn(kValueCases),
                         [](const ::testing::TestParamInfo<ValueCase>& info) { return info.param.name; });

// --- NULLs ---

// An empty text goes in as NULL, any other as the text itself.
TEST_F(StatementTest, EmptyTextBoundAsNull) {
  for (const auto& [id, testo] : {std::pair{11, ""}, std::pair{12, "x"}}) {
    Statement ins(db_, *tr_, "INSERT INTO V (ID, S) VALUES (:ID, :S)");
    ins.SetInt32("ID", id);
    ins.SetStringOrNull("S", testo);
    ins.Execute();
  }
  // Sorted by ID, so the row bound with the empty text (11) comes first and the one with "x" (12)
  // second.
  Statement sel(db_, *tr_, "SELECT ID, S FROM V WHERE ID IN (11, 12) ORDER BY ID");
  sel.Execute();
  ASSERT_FALSE(sel.Eof());
  EXPECT_TRUE(sel.IsNull("S"));
  ASSERT_TRUE(sel.Fetch());
  EXPECT_FALSE(sel.IsNull("S"));
  EXPECT_EQ(sel.AsString("S"), "x");
}

TEST_F(StatementTest, NullsGoInAndReadAsNeutralValues) {
  Statement ins(db_, *tr_,
                "INSERT INTO V (ID, S, C, N15, D93, SI, I, BI, DP, FL, DT, TS, TM, BT, BB, BO) "
                "VALUES (:ID, :S, :C, :N15, :D93, :SI, :I, :BI, :DP, :FL, :DT, :TS, :TM, :BT, :BB, :BO)");
  ins.SetInt32("ID", 1);
  // A value set and then replaced by NULL leaves NULL; never-set parameters are NULL.
  ins.SetString("S", "gone");
  // The later call wins: the text set just before must not reach the row.
  ins.SetNull("S");
  ins.SetDate("DT", Date{});  // the zero date is "no date"
  ins.SetDateTime("TS", DateTime{});
  ins.Execute();

  Statement sel(db_, *tr_, "SELECT * FROM V WHERE ID = 1");
  sel.Execute();
  ASSERT_FALSE(sel.Eof());
  // Starts at 1 because column 0 is ID, the only column with a value.
  for (int i = 1; i < sel.ColumnCount(); ++i) {
    SCOPED_TRACE(sel.ColumnName(i));
    EXPECT_TRUE(sel.IsNull(i));
    EXPECT_EQ(sel.AsString(i), "");
    EXPECT_EQ(sel.AsInt64(i), 0);
    EXPECT_EQ(sel.AsDouble(i), 0);
    // A NULL gives the zero date even in a numeric column, where an actual number raises an error,
    // as the NumberIsNoDate case shows.
    EXPECT_TRUE(sel.AsDate(i).IsZero());
  }
}

// --- Re-execution ---

// The statement id of `sql` as the monitoring tables show it; a new prepare
// would give a new id.
std::int64_t MonitoredStatementId(Database& db, const std::string& positionalSql) {
  // Firebird freezes the monitoring tables at their first reading in a transaction, so each call
  // needs its own transaction to see the present state.
  Transaction tr(db);
  tr.Start();
  Statement mon(db, tr,
                "SELECT MON$STATEMENT_ID AS ID FROM MON$STATEMENTS "
                "WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION AND MON$SQL_TEXT = :SQL");
  // The server knows the statement by its positional text, so callers pass the form with ? and not
  // the one with names.
  mon.SetString("SQL", positionalSql);
  mon.Execute();
  // EXPECT rather than ASSERT, which can't be used in a function that returns a value.
  EXPECT_FALSE(mon.Eof());
  // Read before the next Fetch, which moves off this row.
  std::int64_t id = mon.AsInt64("ID");
  EXPECT_FALSE(mon.Fetch()) << "prepared more than once";
  return id;
}

// Takes the server's statement id after the first execution and again after three more with other
// lengths and types. An equal id shows that the statement wasn't prepared anew.
TEST_F(StatementTest, ReExecutesWithNewValuesOnOnePrepare) {
  Statement ins(db_, *tr_, "INSERT INTO V (ID, S, N15) VALUES (:ID, :S, :N15)");
  ins.SetInt32("ID", 1);
  ins.SetString("S", "a");
  ins.SetDouble("N15", 1.5);
  ins.Execute();
  std::int64_t first = MonitoredStatementId(db_, "INSERT INTO V (ID, S, N15) VALUES (?, ?, ?)");

  // Longer texts and other value types change the message layout, not the prepare.
  const std::string texts[] = {"bb", std::string(40, 'c'), "d"};
  for (int id = 2; id <= 4; ++id) {
    ins.SetInt32("ID", id);
    // IDs 2 to 4 map to indexes 0 to 2. Row 3 gets 40 characters, the full width of S, between two
    // short texts.
    ins.SetString("S", texts[id - 2]);
    // N15 was bound as a double for row 1; now it gets text, an integer and text again. Row 3
    // therefore reads "3.00" and row 2 "2.25".
    if (id == 3)
      ins.SetInt32("N15", id);
    else
      ins.SetString("N15", std::to_string(id) + ".25");
    ins.Execute();
    EXPECT_EQ(ins.RowsAffected(), 1u);
  }
  EXPECT_EQ(MonitoredStatementId(db_, "INSERT INTO V (ID, S, N15) VALUES (?, ?, ?)"), first);

  Statement sel(db_, *tr_, "SELECT ID, S, N15 FROM V ORDER BY ID");
  std::vector<std::string> rows;
  // Execute already stands on the first row, so the loop tests Eof before it fetches; a loop led
  // by Fetch would skip row 1.
  for (sel.Execute(); !sel.Eof(); sel.Fetch())
    rows.push_back(sel.AsString("ID") + "|" + sel.AsString("S") + "|" + sel.AsString("N15"));
  EXPECT_EQ(rows, (std::vector<std::string>{"1|a|1.50", "2|bb|2.25", "3|" + std::string(40, 'c') + "|3.00",
                                            "4|d|4.25"}));
}

TEST_F(StatementTest, RepeatedNameBindsEveryOccurrence) {
  Statement ins(db_, *tr_, "INSERT INTO V (ID, I, BI, S) VALUES (:ID, :x, :X, :X)");
  // The statement lists each name once, while NamedSql::Parse repeats it for each mark.
  EXPECT_EQ(ins.ParamNames(), (std::vector<std::string>{"ID", "X"}));
  ins.SetInt32("id", 1);
  // One call fills three marks of different column types: INTEGER, BIGINT and VARCHAR.
  ins.SetInt32("X", 5);
  ins.Execute();
  Statement sel(db_, *tr_, "SELECT I, BI, S FROM V WHERE ID = 1");
  sel.Execute();
  EXPECT_EQ(sel.AsInteger("I"), 5);
  EXPECT_EQ(sel.AsInt64("BI"), 5);
  EXPECT_EQ(sel.AsString("S"), "5");
}

TEST_F(StatementTest, CursorWalksTheRowsAndReopensOnExecute) {
  InsertIds({3, 1, 2});
  Statement sel(db_, *tr_, "SELECT ID FROM V WHERE ID >= :MINIMO ORDER BY ID");
  sel.SetInt32("MINIMO", 1);
  std::vector<int> ids;
  // Open stands before the first row, so Eof is true until a Fetch succeeds. Execute, used below,
  // reads the first row itself.
  sel.Open();
  EXPECT_TRUE(sel.Eof());
  while (sel.Fetch()) ids.push_back(sel.AsInteger("ID"));
  EXPECT_EQ(ids, (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(sel.Eof());
  // Past the last row there is no current row, and reading a column raises an error instead of
  // repeating the old value.
  EXPECT_THROW(sel.AsInteger("ID"), DbError);

  sel.SetInt32("MINIMO", 3);
  // Runs again without a Close in between, with the new bound in place: from 3 upwards only row 3
  // is left.
  sel.Execute();
  ASSERT_FALSE(sel.Eof());
  EXPECT_EQ(sel.AsInteger("ID"), 3);
  EXPECT_FALSE(sel.Fetch());

  sel.SetInt32("MINIMO", 4);
  sel.Execute();
  EXPECT_TRUE(sel.Eof());
}

// The first row alone, one exchange when at most one row matches: none, one,
// and several (the cursor's first row, as Execute() reads it), on one prepare
// and with the statement usable by Execute() afterwards.
TEST_F(StatementTest, FirstRowAloneForNoneOneOrSeveralMatches) {
  InsertIds({3, 1, 2});
  Statement sel(db_, *tr_, "SELECT ID FROM V WHERE ID >= :MINIMO ORDER BY ID");
  // Cases without a match stand before and between those with one, so a row kept from the previous
  // run would show up as a wrong result.
  struct Case {
    int minimo;
    std::optional<int> first;
  } cases[] = {{.minimo = 4, .first = std::nullopt}, {.minimo = 3, .first = 3}, {.minimo = 2, .first = 2},
               {.minimo = 4, .first = std::nullopt}, {.minimo = 1, .first = 1}};
  for (const Case& c : cases) {
    sel.SetInt32("MINIMO", c.minimo);
    sel.ExecuteFirstRow();
    if (!c.first) {
      EXPECT_TRUE(sel.Eof()) << c.minimo;
      EXPECT_THROW(sel.AsInteger("ID"), DbError) << c.minimo;
      continue;
    }
    ASSERT_FALSE(sel.Eof()) << c.minimo;
    EXPECT_EQ(sel.AsInteger("ID"), *c.first) << c.minimo;
    // Only the cases with a row reach this Close. After an empty result the next ExecuteFirstRow
    // follows directly, so both ways are covered.
    sel.Close();
  }
  sel.SetInt32("MINIMO", 2);
  sel.Execute();
  ASSERT_FALSE(sel.Eof());
  EXPECT_EQ(sel.AsInteger("ID"), 2);
  EXPECT_TRUE(sel.Fetch());
  EXPECT_EQ(sel.AsInteger("ID"), 3);
}

// An INSERT with RETURNING gives its row without a Fetch: the values can be read right after
// Execute, like the first row of a SELECT.
TEST_F(StatementTest, ReturningValuesBecomeTheCurrentRow) {
  Statement ins(db_, *tr_, "INSERT INTO V (ID, S) VALUES (:ID, :S) RETURNING ID, S");
  ins.SetInt32("ID", 9);
  ins.SetString("S", "nove");
  ins.Execute();
  ASSERT_FALSE(ins.Eof());
  EXPECT_EQ(ins.AsInteger("ID"), 9);
  EXPECT_EQ(ins.AsString("s"), "nove");
}

TEST_F(StatementTest, RowsAffectedCountsTheUpdatedRows) {
  InsertIds({1, 2, 3});
  Statement upd(db_, *tr_, "UPDATE V SET I = 1 WHERE ID <= :ID");
  upd.SetInt32("ID", 2);
  upd.Execute();
  // IDs 1 and 2 meet the condition and 3 doesn't. An UPDATE without RETURNING has no row to read,
  // hence Eof.
  EXPECT_EQ(upd.RowsAffected(), 2u);
  EXPECT_TRUE(upd.Eof());
}

TEST_F(StatementTest, ColumnsByNameIgnoreCaseAndTheFirstOfEqualNamesWins) {
  Statement sel(db_, *tr_, "SELECT 1 AS \"MixedCase\", 2 AS DUP, 3 AS DUP FROM RDB$DATABASE");
  sel.Execute();
  EXPECT_EQ(sel.AsInteger("mixedcase"), 1);
  EXPECT_EQ(sel.AsInteger("Dup"), 2);
  // Column indexes start at 0, so the first DUP, with the value 2, is at 1.
  EXPECT_EQ(sel.ColumnIndex("DUP"), 1);
  EXPECT_TRUE(sel.HasColumn("MIXEDCASE"));
  EXPECT_FALSE(sel.HasColumn("NONE_SUCH"));
}

TEST_F(StatementTest, NullTestedParameterTakesAValueOrNull) {
  InsertIds({1, 2});
  // The parameter stands in two places, and one call sets both. NULL makes the first condition
  // true for both rows; the value 2 leaves the choice to the second condition, which one row
  // meets.
  Statement sel(db_, *tr_, "SELECT COUNT(*) AS N FROM V WHERE (:FILTRO IS NULL OR ID = :FILTRO)");
  sel.SetNull("FILTRO");
  sel.Execute();
  EXPECT_EQ(sel.AsInteger("N"), 2);
  sel.SetInt32("FILTRO", 2);
  sel.Execute();
  EXPECT_EQ(sel.AsInteger("N"), 1);
}

// A statement prepared once serves the transactions that follow one another
// on the same database.
TEST_F(StatementTest, OutlivesTheEndOfItsTransactionAndMovesToAnother) {
  InsertIds({1, 2});
  Statement sel(db_, *tr_, "SELECT ID FROM V ORDER BY ID");
  sel.Execute();
  ASSERT_EQ(sel.AsInteger("ID"), 1);
  tr_->Commit();  // ends the open cursor on the server
  // tr_ is not active between Commit and Start. The failed attempt must leave the statement usable
  // for the run below.
  EXPECT_THROW(sel.Execute(), DbError);

  tr_->Start();
  sel.Execute();
  EXPECT_EQ(sel.AsInteger("ID"), 1);
  // Neither the commit nor the error cost the statement its prepare, which belongs to the
  // attachment and not to the transaction.
  EXPECT_TRUE(sel.Prepared());

  Transaction other(db_, {Tpb::read_committed, Tpb::rec_version});
  other.Start();
  // Moving to another transaction closes the cursor opened in the first. The new one sees both
  // rows because tr_ has committed them.
  sel.SetTransaction(other);
  EXPECT_FALSE(sel.IsOpen());
  sel.Execute();
  EXPECT_EQ(sel.AsInteger("ID"), 1);
  EXPECT_TRUE(sel.Fetch());
  EXPECT_EQ(sel.AsInteger("ID"), 2);
}

TEST_F(StatementTest, ReattachedDatabasePreparesAgain) {
  Statement sel(db_, *tr_, "SELECT 1 AS UNO FROM RDB$DATABASE");
  sel.Execute();
  // Must come before Detach, since Firebird refuses to detach while a transaction is open.
  tr_->Commit();
  db_.Detach();
  // The server's statement ended with the attachment. The object keeps its SQL and prepares it
  // again at the next Execute.
  EXPECT_FALSE(sel.Prepared());
  db_.Attach();
  tr_->Start();
  sel.Execute();
  EXPECT_EQ(sel.AsInteger("UNO"), 1);
}

TEST_F(StatementTest, NeedsAnActiveTransaction) {
  // Never started: creating a Transaction object doesn't begin one on the server.
  Transaction idle(db_);
  Statement st(db_, idle, "SELECT 1 FROM RDB$DATABASE");
  try {
    st.Execute();
    FAIL() << "ran without a transaction";
  } catch (const DbError& e) {
    EXPECT_STREQ(e.what(), "Transaction not active");
  }
}

// --- Errors ---

constexpr std::intptr_t kDsqlError = 335544569;  // Firebird's isc_dsql_error

struct ErrorCase {
  std::string name;
  std::string sql;
  // Runs the calls up to and including the one expected to fail, which may be a setter, Prepare,
  // Execute or a column read.
  std::function<void(Statement&)> act;
  std::string expectedText;  // part of the message
  std::intptr_t expectedCode;  // 0: raised by the db layer itself
};

// BadSql fails in Execute, which prepares on demand, and UnknownTable in an explicit Prepare. The
// cases with code 0 are found without an error from the server. 2023 is no leap year, so its 29
// February is refused, while the value cases store that of 2024.
const ErrorCase kErrorCases[] = {
    {"BadSql", "SELEC 1 FROM RDB$DATABASE", [](Statement& s) { s.Execute(); },
     "Dynamic SQL Error\n-SQL error code = -104\n-Token unknown", kDsqlError},
    {"UnknownTable", "SELECT * FROM NESSUNA", [](Statement& s) { s.Prepare(); }, "Table unknown\n-NESSUNA",
     kDsqlError},
    {"TextThatIsNoNumber", "UPDATE V SET I = :I", [](Statement& s) { s.SetString("I", "dodici"); s.Execute(); },
     "conversion error from string \"dodici\"", kDsqlError},
    {"UnknownParameter", "SELECT 1 FROM RDB$DATABASE WHERE 1 = :UNO", [](Statement& s) { s.SetInt32("DUE", 2); },
     "Parameter \"DUE\" not found", 0},
    {"UnknownColumn", "SELECT 1 AS UNO FROM RDB$DATABASE", [](Statement& s) { s.Execute(); s.AsInteger("DUE"); },
     "Column \"DUE\" not found", 0},
    {"NoCurrentRow", "SELECT 1 AS UNO FROM RDB$DATABASE WHERE 1 = 0",
     [](Statement& s) { s.Execute(); s.AsInteger("UNO"); }, "No current row", 0},
    {"NumberIsNoDate", "SELECT 1 AS UNO FROM RDB$DATABASE", [](Statement& s) { s.Execute(); s.AsDate("UNO"); },
     "UNO cannot be read as a date", 0},
    {"InvalidDate", "UPDATE V SET DT = :DT", [](Statement& s) { s.SetDate("DT", Date{2023, 2, 29}); s.Execute(); },
     "Invalid date for parameter DT", 0},
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class StatementErrorTest : public StatementTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(StatementErrorTest, FailsWithDbError) {
  const ErrorCase& c = GetParam();
  // Outside the try block: the constructor must accept even bad SQL, because errors in the text
  // are to appear only when the statement is prepared.
  Statement st(db_, *tr_, c.sql);
  try {
    c.act(st);
    FAIL() << "no error";
  } catch (const DbError& e) {
    EXPECT_NE(std::string(e.what()).find(c.expectedText), std::string::npos) << e.what();
    // Tells errors reported by Firebird from those of the db layer, which a match on the text
    // alone wouldn't do.
    EXPECT_EQ(e.Code(), c.expectedCode) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(All, StatementErrorTest, ::testing::ValuesIn(kErrorCases),
                         [](const ::testing::TestParamInfo<ErrorCase>& info) { return info.param.name; });

TEST_F(StatementTest, UsableAfterAnError) {
  Statement st(db_, *tr_, "INSERT INTO V (ID, I) VALUES (:ID, :I)");
  st.SetInt32("ID", 1);
  st.SetString("I", "uno");
  EXPECT_THROW(st.Execute(), DbError);
  // Replaces only the bad value, with another type. ID keeps its 1 from before the failure, and
  // the transaction is still active.
  st.SetInt32("I", 1);
  st.Execute();
  EXPECT_EQ(st.RowsAffected(), 1u);
}

// Firebird prepares the text, but its bare "?" has no name to bind: the
// statement must not then count as prepared.
TEST_F(StatementTest, AFailedPrepareLeavesNothingPrepared) {
  Statement st(db_, *tr_, "SELECT ID FROM V WHERE ID = :ID OR ID = ?");
  EXPECT_THROW(st.Prepare(), DbError);
  EXPECT_FALSE(st.Prepared());
  // A second try must fail as well, rather than run a statement that was left half prepared.
  EXPECT_THROW(st.Execute(), DbError);
}

TEST_F(StatementTest, AMovedFromStatementRefusesWork) {
  Statement a(db_, *tr_, "SELECT COUNT(*) AS N FROM V");
  Statement b(std::move(a));
  // The source of a move raises an error on use, even for its SQL text, while the target runs in
  // the same transaction. The count is 0 because this test inserts no rows.
  EXPECT_THROW(a.Execute(), DbError);
  EXPECT_THROW(a.Sql(), DbError);
  b.Execute();
  EXPECT_EQ(b.AsInteger("N"), 0);
}

}  // namespace
}  // namespace corvan
