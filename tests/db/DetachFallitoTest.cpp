// An attachment whose detach fails (a transaction that nothing ends is still
// open on it) and the
// bounded stop that cancels what every attachment runs: the stop must reach
// only attachments that are still alive.

#include <gtest/gtest.h>

#include "db/Database.h"
#include "db/DbError.h"
#include "db/FbClient.h"
#include "db/Statement.h"
#include "db/Transaction.h"
#include "support/TestDatabaseFolder.h"

namespace corvan {
namespace {

using test::TestDatabaseFolder;

std::string Count(Database& db, const char* sql) {
  Transaction tr(db);
  tr.Start();
  Statement st(db, tr, sql);
  st.Execute();
  return st.AsString("N");
}

TEST(DetachFallitoTest, AnAttachmentWhoseDetachFailsIsReleasedOutOfTheCancelSetAndTheStopTouchesOnlyLiveOnes) {
  TestDatabaseFolder folder;
  Database killer = folder.Create("a.fdb");
  const std::size_t before = Database::ActiveAttachments();
  {
    Database victim = folder.Open("a.fdb");
    ASSERT_TRUE(victim.InAnnullabili());
    EXPECT_EQ(Database::ActiveAttachments(), before + 1);
    // A transaction left open on it, as a request stuck mid-work leaves one:
    // Firebird refuses the first detach, which is the one of the destructor.
    Firebird::ITransaction* open =
        fb::Call([&] { return victim.Attachment()->startTransaction(fb::Status(), 0, nullptr); });
    ASSERT_NE(open, nullptr);
    EXPECT_TRUE(victim.InAnnullabili());
  }  // destroyed: the detach fails and the interface is released
  EXPECT_EQ(Database::ActiveAttachments(), before) << "a released interface stays in the cancel set";
  // The bounded stop: under the address sanitizer a released interface here
  // is a use after free.
  Database::CancelOperationsInFlight();
  EXPECT_EQ(Count(killer, "SELECT COUNT(*) AS N FROM RDB$DATABASE"), "1") << "the live attachment still works";
}

}  // namespace
}  // namespace corvan
