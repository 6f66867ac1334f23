// An attachment whose detach fails (killed from another connection) and the
// bounded stop that cancels what every attachment runs: the stop must reach
// only attachments that are still alive.

#include <gtest/gtest.h>

#include "db/Database.h"
#include "db/DbError.h"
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

TEST(DetachFallitoTest, AKilledAttachmentIsReleasedOutOfTheCancelSetAndTheStopTouchesOnlyLiveOnes) {
  TestDatabaseFolder folder;
  Database killer = folder.Create("a.fdb");
  const std::size_t before = Database::AttachmentsAttivi();
  {
    Database victim = folder.Open("a.fdb");
    ASSERT_TRUE(victim.InAnnullabili());
    EXPECT_EQ(Database::AttachmentsAttivi(), before + 1);
    TestDatabaseFolder::Run(killer, {"DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION"});
    // The server has dropped it: this side's detach fails, and the object
    // still holds the interface, so a stop may still find it.
    EXPECT_THROW(victim.Detach(), DbError);
    ASSERT_TRUE(victim.Connected());
    EXPECT_TRUE(victim.InAnnullabili());
  }  // destroyed: the detach fails again and the interface is released
  EXPECT_EQ(Database::AttachmentsAttivi(), before) << "a released interface stays in the cancel set";
  // The bounded stop: under the address sanitizer a released interface here
  // is a use after free.
  Database::AnnullaOperazioniInCorso();
  EXPECT_EQ(Count(killer, "SELECT COUNT(*) AS N FROM MON$ATTACHMENTS WHERE MON$SYSTEM_FLAG = 0"), "1");
}

}  // namespace
}  // namespace corvan
