// Statements prepared once per kept attachment: a later request of the same
// text on that attachment prepares nothing, finds no cursor nor value of the
// one before, never shares a handle with a request running at the same time,
// and still answers right after another attachment changed the table.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "db/pool/AttachmentPool.h"
#include "db/Database.h"
#include "db/DbError.h"
#include "db/Statement.h"
#include "db/Transaction.h"
#include "support/DemoDatabases.h"
#include "support/TestDatabaseFolder.h"

namespace corvan {
namespace {

using test::QueryText;
using test::TestDatabaseFolder;

constexpr const char* kRead = "SELECT B FROM T WHERE A = :A";

class StatementCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    watcher_ = folder_.Create("cache.fdb", {"CREATE TABLE T (A INTEGER NOT NULL PRIMARY KEY, B VARCHAR(5))",
                                            "INSERT INTO T VALUES (1, 'uno')", "INSERT INTO T VALUES (2, 'due')",
                                            "INSERT INTO T VALUES (3, 'tre')"});
    AttachmentPool::Global().DetachAll();
    AttachmentPool::Global().SwitchOn();
  }
  void TearDown() override {
    AttachmentPool::Global().SwitchOn(false);
    AttachmentPool::Global().DetachAll();
  }

  Database Request() {
    Database db(folder_.File("cache.fdb"));
    db.SetCredentials(TestDatabaseFolder::kUser, TestDatabaseFolder::kPassword);
    db.Attach();
    return db;
  }
  // One request's read of B for A, in a transaction of its own.
  std::string ReadB(int a) {
    Database db = Request();
    Transaction t(db);
    t.Start();
    Statement s(db, t, kRead);
    s.SetInt32("A", a);
    s.Execute();
    std::string b = s.Eof() ? "<none>" : s.AsString("B");
    t.Commit();
    return b;
  }
  // Statements of the attachment `id` the server holds prepared.
  int PreparedOn(long long id) {
    return std::stoi(QueryText(watcher_, "SELECT COUNT(*) FROM MON$STATEMENTS WHERE MON$ATTACHMENT_ID = " +
                                             std::to_string(id)));
  }
  static long long Connection(Database& db) {
    return std::stoll(QueryText(db, "SELECT CURRENT_CONNECTION FROM RDB$DATABASE"));
  }

  TestDatabaseFolder folder_;
  Database watcher_;
};

TEST_F(StatementCacheTest, TheSecondUseOnAKeptAttachmentPreparesNothing) {
  EXPECT_EQ(ReadB(1), "uno");
  const std::uint64_t before = Statement::PreparesSoFar();
  EXPECT_EQ(ReadB(2), "due");
  EXPECT_EQ(ReadB(3), "tre");
  EXPECT_EQ(Statement::PreparesSoFar(), before);
  EXPECT_EQ(AttachmentPool::Global().IdleTotal(), 1u);
}

TEST_F(StatementCacheTest, TwoStatementsOfOneTextInOneRequestHaveAHandleEach) {
  ReadB(1);
  Database db = Request();
  Transaction t(db);
  t.Start();
  Statement first(db, t, kRead);
  Statement second(db, t, kRead);
  first.SetInt32("A", 1);
  second.SetInt32("A", 2);
  const std::uint64_t before = Statement::PreparesSoFar();
  first.Open();
  second.Open();  // a second cursor of that text, open at the same time
  ASSERT_TRUE(first.Fetch());
  ASSERT_TRUE(second.Fetch());
  EXPECT_EQ(first.AsString("B"), "uno");
  EXPECT_EQ(second.AsString("B"), "due");
  EXPECT_EQ(Statement::PreparesSoFar(), before + 1);  // the kept one, and one new
}

TEST_F(StatementCacheTest, NothingOfAUseReachesTheNext) {
  ReadB(1);
  {
    // Left with its cursor open on the first of three rows, and its
    // transaction committed under it.
    Database db = Request();
    Transaction t(db);
    t.Start();
    Statement s(db, t, "SELECT A FROM T WHERE A >= :A ORDER BY A");
    s.SetInt32("A", 1);
    s.Execute();
    ASSERT_FALSE(s.Eof());
    t.Commit();
  }
  Database db = Request();
  Transaction t(db);
  t.Start();
  Statement s(db, t, "SELECT A FROM T WHERE A >= :A ORDER BY A");
  s.Execute();  // :A is this statement's to set: NULL, none carried over
  EXPECT_TRUE(s.Eof());
  s.SetInt32("A", 2);
  s.Execute();
  std::vector<int> rows;
  for (; !s.Eof(); s.Fetch()) rows.push_back(s.AsInteger("A"));
  EXPECT_EQ(rows, (std::vector<int>{2, 3}));
}

TEST_F(StatementCacheTest, TheServerHoldsTheStatementsOfAKeptAttachmentUntilItIsDetached) {
  long long id = 0;
  {
    Database db = Request();
    id = Connection(db);
    Transaction t(db);
    t.Start();
    Statement s(db, t, kRead);
    s.SetInt32("A", 1);
    s.Execute();
    t.Commit();
  }
  EXPECT_GE(PreparedOn(id), 1);  // idle, with its statements
  AttachmentPool::Global().DetachAll();
  EXPECT_EQ(PreparedOn(id), 0);
  const std::uint64_t before = Statement::PreparesSoFar();
  EXPECT_EQ(ReadB(1), "uno");
  EXPECT_EQ(Statement::PreparesSoFar(), before + 1);  // a new attachment prepares again
}

TEST_F(StatementCacheTest, ADiscardedAttachmentTakesItsStatementsWithIt) {
  ReadB(1);
  {
    Database db = Request();
    db.MarkBroken();
  }
  EXPECT_EQ(AttachmentPool::Global().IdleTotal(), 0u);
  const std::uint64_t before = Statement::PreparesSoFar();
  EXPECT_EQ(ReadB(2), "due");
  EXPECT_EQ(Statement::PreparesSoFar(), before + 1);
}

TEST_F(StatementCacheTest, AfterAnotherAttachmentAltersTheTableTheNextRequestAnswersRight) {
  EXPECT_EQ(ReadB(1), "uno");
  test::Exec(watcher_, "ALTER TABLE T ALTER B TYPE VARCHAR(20)");
  test::Exec(watcher_, "UPDATE T SET B = 'uno, ora piu lungo' WHERE A = 1");
  EXPECT_EQ(ReadB(1), "uno, ora piu lungo");
  test::Exec(watcher_, "ALTER TABLE T ADD C INTEGER");
  test::Exec(watcher_, "UPDATE T SET C = 7");
  EXPECT_EQ(ReadB(2), "due");
  {
    Database db = Request();
    Transaction t(db);
    t.Start();
    Statement s(db, t, "SELECT C FROM T WHERE A = :A");
    s.SetInt32("A", 2);
    s.Execute();
    EXPECT_EQ(s.AsInteger("C"), 7);
  }
}

TEST_F(StatementCacheTest, SimultaneousRequestsNeverShareAHandle) {
  ReadB(1);
  constexpr int kThreads = 8;
  constexpr int kRequests = 40;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int n = 0; n < kThreads; ++n) {
    threads.emplace_back([&, n] {
      for (int r = 0; r < kRequests; ++r) {
        try {
          Database db = Request();
          Transaction t(db);
          t.Start();
          // The cursor stays open across the other statement's use, so a
          // handle shared with another thread would fail or mix the rows.
          Statement s(db, t, "SELECT A FROM T WHERE A >= :A ORDER BY A");
          s.SetInt32("A", 1 + (n + r) % 3);
          s.Execute();
          Statement other(db, t, "SELECT CAST(:V AS INTEGER) FROM RDB$DATABASE");
          other.SetInt32("V", n * 1000 + r);
          other.Execute();
          if (other.AsInteger(0) != n * 1000 + r) ++wrong;
          int expected = 1 + (n + r) % 3;
          for (; !s.Eof(); s.Fetch())
            if (s.AsInteger("A") != expected++) ++wrong;
          if (expected != 4) ++wrong;
          t.Commit();
        } catch (const std::exception& e) {
          ADD_FAILURE() << "thread " << n << " request " << r << ": " << e.what();
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace corvan
