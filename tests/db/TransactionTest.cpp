/*
 * Checks the Transaction class against real Firebird databases: how its parameter codes are
 * ordered and refused, which calls each state allows, and what commit, rollback and their
 * retaining forms leave behind. Parameters are gathered before Start and fixed from then on. The
 * TwoAttachments fixture opens one file twice, so that one connection can hold a row while the
 * other meets it or looks at the committed value.
 */
#include "db/Transaction.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "db/Database.h"
#include "db/DbError.h"
#include "db/Statement.h"
#include "support/TestDatabaseFolder.h"

namespace corvan {
namespace {

using test::TestDatabaseFolder;

struct ParamCase {
  std::string name;
  TpbSet codes;
  // The names ParamNames must give, in this order.
  std::vector<std::string> expected;
};

// Several rows list their codes out of order to show that the result does not follow the order of
// writing: {read, consistency, wait} comes back as consistency, wait, read. The empty row leaves
// the choice to Firebird's defaults.
const ParamCase kParamCases[] = {
    {"None", {}, {}},
    {"ConcurrencyNowait", {Tpb::nowait, Tpb::concurrency}, {"isc_tpb_concurrency", "isc_tpb_nowait"}},
    {"ReadCommittedRecVersion", {Tpb::rec_version, Tpb::read_committed}, {"isc_tpb_read_committed", "isc_tpb_rec_version"}},
    {"ReadOnlyConsistency", {Tpb::read, Tpb::consistency, Tpb::wait}, {"isc_tpb_consistency", "isc_tpb_wait", "isc_tpb_read"}},
    {"Bounds", {Tpb::no_auto_undo, Tpb::consistency}, {"isc_tpb_consistency", "isc_tpb_no_auto_undo"}},
};

void PrintTo(const ParamCase& c, std::ostream* os) { *os << c.name; }

class TransactionParamTest : public ::testing::TestWithParam<ParamCase> {};

// The names come back in increasing order of code, and Firebird takes the set.
TEST_P(TransactionParamTest, NamesInIncreasingOrderAndStarts) {
  const ParamCase& c = GetParam();
  TestDatabaseFolder folder;
  Database db = folder.Create();
  Transaction tr(db, c.codes);
  EXPECT_EQ(tr.ParamNames(), c.expected);
  // Firebird receives the parameters here, so a combination it does not accept would fail on this
  // line and not in the constructor.
  tr.Start();
  EXPECT_TRUE(tr.InTransaction());
  // RDB$DATABASE always holds exactly one row, which makes it a usual source for a constant.
  Statement st(db, tr, "SELECT 1 AS ONE FROM RDB$DATABASE");
  st.Execute();
  EXPECT_EQ(st.AsInteger("ONE"), 1);
  tr.Commit();
  EXPECT_FALSE(tr.InTransaction());
}

INSTANTIATE_TEST_SUITE_P(All, TransactionParamTest, ::testing::ValuesIn(kParamCases),
                         [](const ::testing::TestParamInfo<ParamCase>& info) { return info.param.name; });

TEST(TransactionTest, CodesOutsideTheTableAreRefused) {
  // This database is never opened, so the codes are refused in the constructor, before any
  // connection is needed.
  Database db;
  for (int code : {0, 21, 255}) EXPECT_THROW(Transaction(db, {static_cast<Tpb>(code)}), DbError) << code;
  EXPECT_THROW(Transaction::ParamName(static_cast<Tpb>(21)), DbError);
  EXPECT_EQ(Transaction::ParamName(Tpb::nowait), "isc_tpb_nowait");
}

// Parameters added later join the ones from the constructor. After Start they are refused, because
// Firebird takes them only when a transaction begins.
TEST(TransactionTest, AddParamsOnlyBeforeStart) {
  TestDatabaseFolder folder;
  Database db = folder.Create();
  Transaction tr(db, {Tpb::concurrency});
  tr.AddParams({Tpb::nowait});
  EXPECT_EQ(tr.ParamNames(), (std::vector<std::string>{"isc_tpb_concurrency", "isc_tpb_nowait"}));
  tr.Start();
  EXPECT_THROW(tr.AddParams({Tpb::read_committed}), DbError);
}

// Ending a transaction needs an active one, and starting needs an inactive one.
TEST(TransactionTest, StateErrors) {
  TestDatabaseFolder folder;
  Database db = folder.Create();
  Transaction tr(db);
  EXPECT_THROW(tr.Commit(), DbError);
  EXPECT_THROW(tr.RollbackRetaining(), DbError);
  tr.Start();
  EXPECT_THROW(tr.Start(), DbError);
  Database detached;
  // Building a transaction on a database that is not connected is allowed; only Start fails.
  Transaction orphan(detached);
  EXPECT_THROW(orphan.Start(), DbError);
}

// Two attachments on one file, as two requests would have.
class TwoAttachments : public ::testing::Test {
 protected:
  // The order matters: Create makes the file that Open then attaches to a second time.
  void SetUp() override {
    first_ = folder_.Create("t.fdb", {"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, V INTEGER)",
                                      "INSERT INTO T VALUES (1, 10)"});
    second_ = folder_.Open("t.fdb");
  }

  // The value of row 1 as a fresh transaction on `db` sees it.
  int Value(Database& db) {
    // With read_committed and rec_version the last committed version is read, so a pending change
    // by another transaction neither blocks the query nor shows in it.
    Transaction tr(db, {Tpb::read_committed, Tpb::rec_version});
    tr.Start();
    Statement st(db, tr, "SELECT V FROM T WHERE ID = 1");
    st.Execute();
    return st.AsInteger("V");
  }

  // Declared first so that it is destroyed last, after both databases that use a file in it.
  TestDatabaseFolder folder_;
  Database first_;
  Database second_;
};

struct ConflictCase {
  std::string name;
  TpbSet codes;  // of the transaction that meets the held row
};

void PrintTo(const ConflictCase& c, std::ostream* os) { *os << c.name; }

const ConflictCase kConflictCases[] = {
    {"ConcurrencyNowait", {Tpb::concurrency, Tpb::nowait}},
    {"ReadCommittedNowait", {Tpb::read_committed, Tpb::rec_version, Tpb::nowait}},
};

// Takes the parameter through WithParamInterface because TwoAttachments already derives from Test;
// TestWithParam would bring in a second Test base.
class NowaitConflictTest : public TwoAttachments, public ::testing::WithParamInterface<ConflictCase> {};

// Firebird 3 reports a row held by another transaction as "deadlock" with
// "update conflicts with concurrent update" under it, at once when not waiting.
TEST_P(NowaitConflictTest, FailsAtOnceWithTheConflictCodes) {
  Transaction holder(first_, {Tpb::concurrency, Tpb::nowait});
  holder.Start();
  Statement hold(first_, holder, "UPDATE T SET V = 11 WHERE ID = 1");
  // The update is not committed, so row 1 stays held until the end of the test body.
  hold.Execute();

  Transaction other(second_, GetParam().codes);
  other.Start();
  Statement clash(second_, other, "UPDATE T SET V = 12 WHERE ID = :ID");
  clash.SetInt32("ID", 1);
  try {
    clash.Execute();
    FAIL() << "no conflict";
  } catch (const DbError& e) {
    EXPECT_EQ(e.Code(), DbError::kDeadlock) << e.what();
    // The outer code is the deadlock; the update conflict sits below it in the same error, which
    // is why it is looked up with HasCode.
    EXPECT_TRUE(e.HasCode(DbError::kUpdateConflict)) << e.what();
    EXPECT_TRUE(e.IsLockConflict());
    // rfind with position 0 tests only the start of the message, so whatever Firebird appends
    // after these two lines does not matter.
    EXPECT_EQ(std::string(e.what()).rfind("deadlock\n-update conflicts with concurrent update", 0), 0u) << e.what();
  }
  other.Rollback();
  holder.Commit();
  EXPECT_EQ(Value(second_), 11);
}

INSTANTIATE_TEST_SUITE_P(All, NowaitConflictTest, ::testing::ValuesIn(kConflictCases),
                         [](const ::testing::TestParamInfo<ConflictCase>& info) { return info.param.name; });

// The value 20 is published while the transaction stays open. The same statement then writes 21
// without a new Start, and the final rollback undoes only that, so 20 remains.
TEST_F(TwoAttachments, CommitRetainingPublishesAndKeepsTheTransaction) {
  Transaction tr(first_, {Tpb::concurrency, Tpb::nowait});
  tr.Start();
  Statement st(first_, tr, "UPDATE T SET V = :V WHERE ID = 1");
  st.SetInt32("V", 20);
  st.Execute();
  tr.CommitRetaining();
  EXPECT_TRUE(tr.InTransaction());
  EXPECT_EQ(Value(second_), 20);

  st.SetInt32("V", 21);
  st.Execute();
  tr.Rollback();
  EXPECT_EQ(Value(second_), 20);
}

// The write of 30 is undone but the transaction stays usable: the same statement writes 31, and
// the ordinary commit publishes it.
TEST_F(TwoAttachments, RollbackRetainingUndoesAndKeepsTheTransaction) {
  Transaction tr(first_, {Tpb::concurrency, Tpb::nowait});
  tr.Start();
  Statement st(first_, tr, "UPDATE T SET V = :V WHERE ID = 1");
  st.SetInt32("V", 30);
  st.Execute();
  tr.RollbackRetaining();
  EXPECT_TRUE(tr.InTransaction());
  EXPECT_EQ(Value(first_), 10);

  st.SetInt32("V", 31);
  st.Execute();
  tr.Commit();
  EXPECT_EQ(Value(second_), 31);
}

// Only an explicit commit keeps work: an error thrown between two writes
// leaves neither of them in the database.
TEST_F(TwoAttachments, AnErrorBetweenTwoWritesLeavesNeither) {
  const int before = Value(second_);
  try {
    // Declared before the statements, so when the exception unwinds the block they are destroyed
    // first and the transaction last. Its destruction rolls back the 40 already written.
    auto tr = std::make_unique<Transaction>(first_, TpbSet{Tpb::concurrency, Tpb::nowait});
    tr->Start();
    Statement first(first_, *tr, "UPDATE T SET V = 40 WHERE ID = 1");
    first.Execute();
    Statement second(first_, *tr, "UPDATE T SET V = 41 WHERE ID = 1");
    throw std::runtime_error("between the writes");
    second.Execute();
    tr->Commit();
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(Value(second_), before);
}

TEST_F(TwoAttachments, LockTimeOutWaitsThenFails) {
  Transaction holder(first_, {Tpb::concurrency, Tpb::nowait});
  holder.Start();
  Statement hold(first_, holder, "UPDATE T SET V = 50 WHERE ID = 1");
  hold.Execute();

  Transaction waiter(second_, {Tpb::read_committed, Tpb::rec_version, Tpb::wait});
  // Has to come before Start. The value is in seconds, so this test lasts about one second.
  waiter.SetLockTimeout(1);
  // The timeout joins the other parameters and, having the highest code, comes last.
  EXPECT_EQ(waiter.ParamNames().back(), "isc_tpb_lock_timeout");
  waiter.Start();
  Statement meet(second_, waiter, "UPDATE T SET V = 51 WHERE ID = 1");
  try {
    // The holder does not end in the meantime, so the wait runs out and the call throws a lock
    // conflict.
    meet.Execute();
    FAIL() << "the held row was updated";
  } catch (const DbError& e) {
    EXPECT_TRUE(e.IsLockConflict()) << e.what();
  }
  // Zero is refused as a timeout, even on a transaction that was never started.
  EXPECT_THROW(Transaction(first_).SetLockTimeout(0), DbError);
}

}  // namespace
}  // namespace corvan
