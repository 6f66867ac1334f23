/*
 * Exercises the Database object against real Firebird files: creating, attaching, detaching,
 * moving and destroying it, along with its parameters, the rewriting of network paths and its
 * error texts. Credentials are set before Create or Attach, and work then runs through a
 * Transaction on the database and Statements on both. CountOne serves as the sign of life of an
 * attachment after it has been reopened or moved. The last test runs separate databases on several
 * threads at once.
 */
#include "db/Database.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "db/DbError.h"
#include "db/Statement.h"
#include "db/Transaction.h"
#include "support/TestDatabaseFolder.h"

namespace corvan {
namespace {

using test::TestDatabaseFolder;

// RDB$DATABASE holds exactly one row, so the answer 1 shows that the attachment can run a
// transaction and a query. The statement is declared after the transaction and so is destroyed
// before it.
int CountOne(Database& db) {
  Transaction tr(db);
  tr.Start();
  Statement st(db, tr, "SELECT COUNT(*) AS N FROM RDB$DATABASE");
  st.Execute();
  return st.AsInteger("N");
}

TEST(DatabaseTest, CreateLeavesTheNewDatabaseAttachedWithDialect3AndPageSize4096) {
  TestDatabaseFolder folder;
  Database db(folder.File("new.fdb"));
  db.SetCredentials(TestDatabaseFolder::kUser, TestDatabaseFolder::kPassword);
  db.Create();
  // Create needs no Attach after it; the queries below rely on that.
  ASSERT_TRUE(db.Connected());
  EXPECT_TRUE(std::filesystem::exists(folder.File("new.fdb")));

  Transaction tr(db);
  tr.Start();
  Statement st(db, tr, "SELECT MON$SQL_DIALECT AS D, MON$PAGE_SIZE AS P FROM MON$DATABASE");
  st.Execute();
  EXPECT_EQ(st.AsInteger("D"), 3);
  EXPECT_EQ(st.AsInteger("P"), 4096);
}

TEST(DatabaseTest, AttachDetachAndAttachAgain) {
  TestDatabaseFolder folder;
  folder.Create("a.fdb");  // detached again when the returned object goes
  // Constructing with a path does not attach, as the check of Connected() below shows.
  Database db(folder.File("a.fdb"));
  db.SetParams({"user_name=SYSDBA", "password=test"});
  EXPECT_FALSE(db.Connected());
  db.Attach();
  EXPECT_TRUE(db.Connected());
  EXPECT_EQ(CountOne(db), 1);
  db.Detach();
  EXPECT_FALSE(db.Connected());
  db.Detach();  // a no-op when detached
  db.Attach();
  EXPECT_EQ(CountOne(db), 1);
}

TEST(DatabaseTest, AttachingToAMissingFileGivesFirebirdsMessage) {
  TestDatabaseFolder folder;
  Database db(folder.File("missing.fdb"));
  db.SetCredentials("SYSDBA", "test");
  try {
    db.Attach();
    FAIL() << "attached to a missing file";
  } catch (const DbError& e) {
    EXPECT_NE(std::string(e.what()).find("missing.fdb"), std::string::npos) << e.what();
    EXPECT_NE(e.Code(), 0);
  }
  EXPECT_FALSE(db.Connected());
  // Work asked of it afterwards says why it is not attached, not only that.
  try {
    Transaction(db).Start();
    FAIL() << "started a transaction without an attachment";
  } catch (const DbError& e) {
    // rfind from position 0 tests the start of the text: the fixed prefix comes first and the
    // earlier error, with the file name, follows.
    EXPECT_EQ(std::string(e.what()).rfind("Database not attached: ", 0), 0u) << e.what();
    EXPECT_NE(std::string(e.what()).find("missing.fdb"), std::string::npos) << e.what();
  }
}

struct NetworkFormCase {
  const char* name;
  const char* given;
  const char* client;
};

// The named-pipe form of the management system becomes a TCP connection string.
TEST(DatabaseTest, NetworkFormGoesThroughTcp) {
  // The name after the two leading backslashes becomes the host and the next backslash a colon:
  // \\SRV\D:\Dati gives SRV:D:\Dati. A share letter gets no colon of its own, so \\SRV\D\A1 gives
  // SRV:D\A1. With no host or nothing after it, the text is passed on unchanged.
  const NetworkFormCase cases[] = {
      {"ServerDrivePath", "\\\\SRV\\D:\\Dati\\USER.FDB", "SRV:D:\\Dati\\USER.FDB"},
      {"ServerShare", "\\\\SRV\\D\\A1\\archivio.fdb", "SRV:D\\A1\\archivio.fdb"},
      {"LocalPath", "C:\\Dati\\USER.FDB", "C:\\Dati\\USER.FDB"},
      {"ServerAlias", "SRV:ARCH", "SRV:ARCH"},
      {"NoHost", "\\\\\\x.fdb", "\\\\\\x.fdb"},
      {"HostOnly", "\\\\SRV", "\\\\SRV"},
  };
  for (const auto& c : cases) EXPECT_EQ(Database::ForClient(c.given), c.client) << c.name;
}

TEST(DatabaseTest, ParamsAreNameValueLines) {
  Database db;
  db.SetCredentials("SYSDBA", "secret");
  EXPECT_EQ(db.Params(), (std::vector<std::string>{"user_name=SYSDBA", "password=secret"}));
  // Names are looked up without regard to case.
  EXPECT_EQ(db.Param("USER_NAME"), "SYSDBA");
  EXPECT_EQ(db.Param("password"), "secret");
  // A parameter that is not set reads as an empty string, not as an error.
  EXPECT_EQ(db.Param("sql_role_name"), "");
  EXPECT_EQ(db.SqlDialect(), 3);
}

TEST(DatabaseTest, UnknownParameterIsRefusedWithoutShowingThePassword) {
  TestDatabaseFolder folder;
  folder.Create("a.fdb");
  Database db(folder.File("a.fdb"));
  db.SetParams({"user_name=SYSDBA", "password=hush-hush", "lc_messages=x"});
  try {
    db.Attach();
    FAIL() << "attached with an unknown parameter";
  } catch (const DbError& e) {
    // The message has to name the refused parameter, but must not repeat the other lines, the
    // password among them.
    std::string text = e.what();
    EXPECT_NE(text.find("lc_messages"), std::string::npos) << text;
    EXPECT_EQ(text.find("hush-hush"), std::string::npos) << text;
  }
}

TEST(DatabaseTest, MoveTransfersTheAttachment) {
  TestDatabaseFolder folder;
  Database first = folder.Create("a.fdb");
  Database second(std::move(first));
  // The source must give up the attachment, so that only one object owns it and closes it.
  EXPECT_FALSE(first.Connected());
  ASSERT_TRUE(second.Connected());
  EXPECT_EQ(CountOne(second), 1);
  Database third;
  // Assignment is tested apart from construction, here into an object that was not attached.
  third = std::move(second);
  EXPECT_EQ(CountOne(third), 1);
}

TEST(DatabaseTest, DestructionDetaches) {
  TestDatabaseFolder folder;
  { Database db = folder.Create("a.fdb"); }
  // Only this attachment remains: the one of the destroyed object is gone.
  Database db = folder.Open("a.fdb");
  Transaction tr(db);
  tr.Start();
  // The flag leaves out the engine's own attachments, so the count covers user connections only.
  Statement st(db, tr, "SELECT COUNT(*) AS N FROM MON$ATTACHMENTS WHERE MON$SYSTEM_FLAG = 0");
  st.Execute();
  EXPECT_EQ(st.AsInteger("N"), 1);
}

// Each request thread works on objects of its own; failures on one thread leave
// the others alone.
TEST(DatabaseTest, ThreadsWorkOnTheirOwnDatabases) {
  TestDatabaseFolder folder;
  constexpr int kThreads = 4;
  // Sized before the threads start, so each writes its own element without a lock or a
  // reallocation. A value still at -1 shows a thread that did not get to its sum.
  std::vector<int> sums(kThreads, -1);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&, t] {
      Database db = folder.Create("t" + std::to_string(t) + ".fdb", {"CREATE TABLE T (N INTEGER)"});
      Transaction tr(db);
      tr.Start();
      Statement ins(db, tr, "INSERT INTO T (N) VALUES (:N)");
      // Built outside the try below, so the conversion error is expected from Execute and not from
      // the constructor.
      Statement bad(db, tr, "INSERT INTO T (N) VALUES ('x')");
      for (int n = 1; n <= 10; ++n) {
        ins.SetInt32("N", n * (t + 1));
        ins.Execute();
        try {
          // Fails after each good insert; the transaction must stay usable and keep the rows
          // already inserted.
          bad.Execute();
        } catch (const DbError&) {
        }
      }
      Statement sum(db, tr, "SELECT SUM(N) AS S FROM T");
      sum.Execute();
      sums[t] = sum.AsInteger("S");
    });
  }
  // All threads are joined before sums is read.
  for (std::thread& th : threads) th.join();
  // The numbers 1 to 10 add up to 55, so the thread with t = 2 inserts 3, 6 and so on up to 30 and
  // gets 165.
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(sums[t], 55 * (t + 1)) << t;
}

}  // namespace
}  // namespace corvan
