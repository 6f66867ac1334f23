// Database with the process's pool switched on, as the service runs it: an
// attachment outlives the request that made it, never one that met a
// connection error, and a kept one that lost its connection while idle is
// replaced before any work of the next request runs on it.

#include <gtest/gtest.h>

#include <string>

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

// Each test plays successive requests as Database objects in nested blocks: closing a block ends
// the request and lets go of its attachment. The pool is process-wide, so SetUp and TearDown must
// leave nothing idle for another test to find.
class DatabaseKeptTest : public ::testing::Test {
 protected:
  // Emptying the pool before the switch goes on lets the tests expect exact IdleTotal() values,
  // such as 1 after a single request.
  void SetUp() override {
    folder_.Create("kept.fdb");
    watcher_ = folder_.Open("kept.fdb");
    AttachmentPool::Global().DetachAll();
    AttachmentPool::Global().SwitchOn();
  }
  // Runs after the test body's own Database objects are gone, so DetachAll also reaches what they
  // gave back, and before folder_ is destroyed.
  void TearDown() override {
    AttachmentPool::Global().SwitchOn(false);
    AttachmentPool::Global().DetachAll();
  }

  Database Request() {
    Database db(folder_.File("kept.fdb"));
    db.SetCredentials(TestDatabaseFolder::kUser, TestDatabaseFolder::kPassword);
    db.Attach();
    return db;
  }
  // Runs a real query, so a call counts as work on the attachment. The number it returns is the
  // one MON$ATTACHMENTS lists, which lets Attached() and Kill() find the same attachment.
  static long long Connection(Database& db) {
    return std::stoll(QueryText(db, "SELECT CURRENT_CONNECTION FROM RDB$DATABASE"));
  }
  // Asks through watcher_, so looking at an attachment never uses or revives it.
  bool Attached(long long id) {
    return QueryText(watcher_, "SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = " +
                                   std::to_string(id)) == "1";
  }
  // Deleting the row makes Firebird close that attachment. The Database holding it is not told and
  // finds out at its next call.
  void Kill(long long id) {
    test::Exec(watcher_, "DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = " + std::to_string(id));
  }

  TestDatabaseFolder folder_;
  Database watcher_;
};

TEST_F(DatabaseKeptTest, TheNextRequestGetsTheAttachmentTheLastOneGaveBack) {
  long long first = 0;
  {
    Database db = Request();
    EXPECT_TRUE(db.Kept());
    first = Connection(db);
  }
  EXPECT_TRUE(Attached(first));  // kept while idle
  Database db = Request();
  EXPECT_EQ(Connection(db), first);
}

TEST_F(DatabaseKeptTest, SwitchedOffEveryRequestAttachesAndDetachesItsOwn) {
  AttachmentPool::Global().SwitchOn(false);
  long long first = 0;
  {
    Database db = Request();
    EXPECT_FALSE(db.Kept());
    first = Connection(db);
  }
  EXPECT_FALSE(Attached(first));
  Database db = Request();
  EXPECT_NE(Connection(db), first);
}

TEST_F(DatabaseKeptTest, AnAttachmentKilledWhileIdleIsNotHandedOutAndTheNextRequestWorks) {
  long long first = 0;
  {
    Database db = Request();
    first = Connection(db);
  }
  Kill(first);
  Database db = Request();
  EXPECT_NE(Connection(db), first);
}

TEST_F(DatabaseKeptTest, AKeptAttachmentThatDiesBeforeTheFirstTransactionIsReplacedOnce) {
  long long first = 0;
  {
    Database db = Request();
    first = Connection(db);
  }
  Database db = Request();  // the kept one, pinged and handed out
  Kill(first);              // dies before this request ran anything on it
  // The loss shows up inside this call. Nothing had run for this request yet, so a replacement
  // loses no work and the caller sees only a different number.
  const long long next = Connection(db);
  EXPECT_NE(next, first);
  EXPECT_TRUE(Attached(next));
}

TEST_F(DatabaseKeptTest, AConnectionLostAfterWorkRanFailsTheRequestAndIsNotKept) {
  long long first = 0;
  {
    Database db = Request();
    first = Connection(db);  // work ran on it
    Kill(first);
    try {
      // Same kill as in the test before, but a query has already run here, so the error must reach
      // the caller instead of being hidden by a new attachment.
      Connection(db);
      ADD_FAILURE() << "a statement on a killed attachment worked";
    } catch (const DbError& e) {
      EXPECT_TRUE(e.IsConnectionError()) << e.what();
    }
  }
  EXPECT_EQ(AttachmentPool::Global().IdleTotal(), 0u);
  Database db = Request();
  EXPECT_NE(Connection(db), first);
}

TEST_F(DatabaseKeptTest, AnOpenTransactionKeepsTheAttachmentFromGoingBack) {
  Database db = Request();
  const long long id = Connection(db);
  {
    Transaction open(db);
    open.Start();
    EXPECT_THROW(db.Detach(), DbError);
    EXPECT_TRUE(db.Connected());
  }
  // The transaction ended with its block, so the same call now succeeds. With the pool on it gives
  // the attachment back: one idle, still listed by the server.
  db.Detach();
  EXPECT_EQ(AttachmentPool::Global().IdleTotal(), 1u);
  EXPECT_TRUE(Attached(id));
}

TEST_F(DatabaseKeptTest, AnAttachmentMarkedBrokenIsDetached) {
  long long id = 0;
  {
    Database db = Request();
    id = Connection(db);
    db.MarkBroken();
  }
  // The attachment was healthy, so its absence here comes from the mark alone.
  EXPECT_FALSE(Attached(id));
  EXPECT_EQ(AttachmentPool::Global().IdleTotal(), 0u);
}

}  // namespace
}  // namespace corvan
