// The idempotency keys' table in the turns database: a key's life (recorded in
// progress, finished with its reply bytes, forgotten), the table made again
// whenever it is missing, and the sweep of expired keys in bounded batches.

#include "db/turni/IdempotencyKeys.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "db/Database.h"
#include "db/DbError.h"
#include "db/turni/TurnDatabase.h"
#include "support/DemoDatabases.h"
#include "support/TestDatabaseFolder.h"

namespace corvan {
namespace {

using test::Exec;
using test::QueryText;
using test::TestDatabaseFolder;
using Phase = KeyState::Phase;

std::string Id(char c) { return std::string(64, c); }

class IdempotencyKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(folder_.Path() / "ditta");
    Database ditta((folder_.Path() / "ditta" / "archivio.fdb").string());
    ditta.SetCredentials(TestDatabaseFolder::kUser, TestDatabaseFolder::kPassword);
    luogo_ = TurnPlace::For(ditta, "");
    turni_ = OpenTurnsDatabase(luogo_);
  }
  Database Turni() {
    Database db((folder_.Path() / "ditta" / kTurnsFile).string());
    db.SetCredentials(TestDatabaseFolder::kUser, TestDatabaseFolder::kPassword);
    db.Attach();
    return db;
  }
  void Registra(IdempotencyKeys& chiavi, char c) {
    chiavi.Record(KeyIdentity{Id(c), std::string("chiave-") + c, 1, "/Inventario/ConfermaQuantita"},
                    Id('f'));
  }

  TestDatabaseFolder folder_;
  TurnPlace luogo_;
  std::unique_ptr<Database> turni_;  // the attachment the keys are kept on
};

TEST_F(IdempotencyKeysTest, AKeyFromRecordedToFinishedKeepsTheReplyBytes) {
  IdempotencyKeys chiavi(*turni_);
  EXPECT_EQ(chiavi.Read(Id('a')).phase, Phase::Absent);
  const KeyIdentity a{Id('a'), "chiave-a", 1, "/Inventario/ConfermaQuantita"};
  EXPECT_EQ(chiavi.ReadOrRecord(a, Id('f')).phase, Phase::Absent);
  KeyState stato = chiavi.Read(Id('a'));
  EXPECT_EQ(stato.phase, Phase::InProgress);
  EXPECT_EQ(stato.digest, Id('f'));

  // Bytes of every value, NUL and invalid UTF-8 included, come back unchanged.
  std::string corpo = "{\"Status\":\"0\",\"Messaggio\":\"qualit\xc3\xa0\"}";
  corpo += std::string("\0\xff\xfe", 3);
  chiavi.Finish(Id('a'), RecordedReply{200, "OK fine", "application/json;charset=utf-8", corpo});
  stato = chiavi.Read(Id('a'));
  EXPECT_EQ(stato.phase, Phase::Finished);
  EXPECT_EQ(stato.reply.status, 200);
  EXPECT_EQ(stato.reply.reason, "OK fine");
  EXPECT_EQ(stato.reply.contentType, "application/json;charset=utf-8");
  EXPECT_EQ(stato.reply.body, corpo);

  // A long body goes to the blob, and comes back as whole.
  std::string lungo(100000, 'x');
  lungo[99999] = '\0';
  chiavi.Finish(Id('a'), RecordedReply{500, "Errore", "application/json;charset=utf-8", lungo});
  EXPECT_EQ(chiavi.Read(Id('a')).reply.body, lungo);
  chiavi.Finish(Id('a'), RecordedReply{200, "OK fine", "application/json;charset=utf-8", corpo});
  EXPECT_EQ(chiavi.Read(Id('a')).reply.body, corpo);

  // Recorded once only: a second recording of the key is an error, and the
  // read-or-record of a known key reads it and records nothing.
  EXPECT_THROW(Registra(chiavi, 'a'), DbError);
  const KeyIdentity altra{Id('a'), "chiave-a", 1, "/Inventario/ConfermaQuantita"};
  EXPECT_EQ(chiavi.ReadOrRecord(altra, Id('0')).phase, Phase::Finished);
  EXPECT_EQ(chiavi.Read(Id('a')).digest, Id('f'));
  chiavi.Forget(Id('a'));
  EXPECT_EQ(chiavi.Read(Id('a')).phase, Phase::Absent);
}

TEST_F(IdempotencyKeysTest, TheTableIsMadeAgainWheneverItIsMissing) {
  for (int giro = 0; giro < 2; ++giro) {
    SCOPED_TRACE(giro);
    {
      IdempotencyKeys chiavi(*turni_);
      Registra(chiavi, 'b');
      EXPECT_EQ(chiavi.Read(Id('b')).phase, Phase::InProgress);
    }
    {
      Database turni = Turni();
      EXPECT_EQ(QueryText(turni, "SELECT COUNT(*) FROM CHIAVI_IDEMPOTENZA"), "1");
    }
    // Dropped on the keys' own attachment: from another one the drop would
    // wait until this attachment let its prepared statements of the table go
    // (as maintenance does with a kept attachment).
    Exec(*turni_, "DROP TABLE CHIAVI_IDEMPOTENZA");
    Database turni = Turni();
    EXPECT_EQ(QueryText(turni, "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'CHIAVI_IDEMPOTENZA'"),
              "0");
  }
}

TEST_F(IdempotencyKeysTest, TheSweepRemovesExpiredKeysInBoundedBatches) {
  IdempotencyKeys chiavi(*turni_);
  for (char c : std::string("abcde")) Registra(chiavi, c);
  {
    Database turni = Turni();
    // Three of them recorded two days ago.
    Exec(turni, "UPDATE CHIAVI_IDEMPOTENZA SET CREATA = DATEADD(-48 HOUR TO CURRENT_TIMESTAMP) WHERE ID < '" +
                    Id('d') + "'");
  }
  EXPECT_EQ(chiavi.Prune(24, 2), 2u);
  EXPECT_EQ(chiavi.Prune(24, 2), 1u);
  EXPECT_EQ(chiavi.Prune(24, 2), 0u);
  for (char c : std::string("abc")) EXPECT_EQ(chiavi.Read(Id(c)).phase, Phase::Absent) << c;
  for (char c : std::string("de")) EXPECT_EQ(chiavi.Read(Id(c)).phase, Phase::InProgress) << c;
  // Kept longer than they are old: nothing goes.
  EXPECT_EQ(chiavi.Prune(72, 10), 0u);
}

}  // namespace
}  // namespace corvan
