/*
 * Tests turns: exclusive holds on a key, kept in a small database beside the company's so that
 * separate processes respect them too. LuogoTurni::Per() derives the place from the company's
 * connection string, and Prendi() takes a key there, giving a guard that tests false when the wait
 * runs out. The guard gives the turn back on Release() or on destruction. Rivals are played by
 * threads, by further attachments and by a helper process. The last tests cover TurnoCondiviso,
 * which puts a lock in memory before the database turn.
 */
#include "db/TurnoDatabase.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/KeyedLock.h"
#include "db/Database.h"
#include "db/TurnoCondiviso.h"
#include "support/DemoDatabases.h"
#include "support/DetentoreTurno.h"
#include "support/TestDatabaseFolder.h"

namespace corvan {
namespace {

using test::QueryText;
using test::TestDatabaseFolder;
using namespace std::chrono_literals;

// The test helper process holding a turn, on the turns database of `luogo`.
test::DetentoreTurno AltroProcesso(const LuogoTurni& luogo, const std::string& chiave, int secondi) {
  // The helper attaches with the same credentials to the same turns database, so the database is
  // all it shares with this process.
  return test::DetentoreTurno(CORVAN_TURNO_EXE, luogo.connessione, TestDatabaseFolder::kUser,
                              TestDatabaseFolder::kPassword, chiave, secondi);
}

class TurnoDatabaseTest : public ::testing::Test {
 protected:
  // The company database file is not created, since the place of the turns depends on its
  // connection string alone. Its directory must exist, because the turns database is made in it.
  void SetUp() override {
    std::filesystem::create_directories(folder_.Path() / "ditta");
    ditta_ = Database((folder_.Path() / "ditta" / "archivio.fdb").string());
    ditta_.SetCredentials(TestDatabaseFolder::kUser, TestDatabaseFolder::kPassword);
    luogo_ = LuogoTurni::Per(ditta_, "");
  }
  std::string FileTurni() const { return (folder_.Path() / "ditta" / kFileTurni).string(); }
  // Opens a fresh attachment for the query, so what it sees is what was committed and not the
  // state of a turn still open.
  std::string Query(const std::string& sql) {
    Database db(FileTurni());
    db.SetCredentials(TestDatabaseFolder::kUser, TestDatabaseFolder::kPassword);
    db.Attach();
    return QueryText(db, sql);
  }

  TestDatabaseFolder folder_;
  Database ditta_;  // never attached: only its connection string and credentials are used
  LuogoTurni luogo_;
};

TEST_F(TurnoDatabaseTest, TheTurnsDatabaseIsMadeBesideTheCompanyDatabaseOnFirstUse) {
  // Working out the place creates nothing; the file appears with the first Prendi().
  ASSERT_EQ(luogo_.connessione, FileTurni());
  ASSERT_FALSE(std::filesystem::exists(FileTurni()));
  {
    TurnoDatabase turno = TurnoDatabase::Prendi(luogo_, "local|/x|ART1", 5);
    EXPECT_TRUE(turno);
  }
  EXPECT_TRUE(std::filesystem::exists(FileTurni()));
  EXPECT_EQ(Query("SELECT COUNT(*) FROM TURNI WHERE CHIAVE = 'local|/x|ART1'"), "1");
  // Released by rolling back: the row is as it was inserted.
  EXPECT_EQ(Query("SELECT PRESO FROM TURNI WHERE CHIAVE = 'local|/x|ART1'"), "0");
}

TEST_F(TurnoDatabaseTest, TwoThreadsMakingTheDatabaseAtOnceBothGetTheirTurn) {
  bool preso[2] = {false, false};
  std::string errore[2];
  std::vector<std::thread> fili;
  for (int i = 0; i < 2; ++i) {
    // i is captured by value because the loop changes it. Each thread writes just its own elements
    // of the arrays, and the exception is caught here because one leaving a thread would end the
    // whole process.
    fili.emplace_back([&, i] {
      try {
        TurnoDatabase turno = TurnoDatabase::Prendi(luogo_, "chiave" + std::to_string(i), 10);
        preso[i] = static_cast<bool>(turno);
      } catch (const std::exception& e) {
        errore[i] = e.what();
      }
    });
  }
  for (auto& f : fili) f.join();
  EXPECT_TRUE(preso[0]) << errore[0];
  EXPECT_TRUE(preso[1]) << errore[1];
  // One table and two rows: whichever thread came second used the database the first had made, and
  // neither key was lost.
  EXPECT_EQ(Query("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'TURNI'"), "1");
  EXPECT_EQ(Query("SELECT COUNT(*) FROM TURNI"), "2");
}

TEST_F(TurnoDatabaseTest, OneKeyOneHolderAcrossAttachmentsOtherKeysFree) {
  TurnoDatabase primo = TurnoDatabase::Prendi(luogo_, "K", 5);
  ASSERT_TRUE(primo);
  // No memory lock takes part here, so the refusal within one process comes from the database
  // itself. A wait that runs out gives a false guard, not an exception.
  EXPECT_FALSE(TurnoDatabase::Prendi(luogo_, "K", 1));  // waited its second, in vain
  EXPECT_TRUE(TurnoDatabase::Prendi(luogo_, "ALTRA", 1));
  primo.Release();
  EXPECT_TRUE(TurnoDatabase::Prendi(luogo_, "K", 1));
}

TEST_F(TurnoDatabaseTest, AnotherProcessWaitsForTheTurnAndGetsItWhenReleased) {
  // The guard is a temporary, so this turn is given back at the end of the statement and leaves
  // just the database behind.
  TurnoDatabase::Prendi(luogo_, "prima", 5);  // the database exists before the two meet
  auto altro = AltroProcesso(luogo_, "K", 5);
  // Waiting for the word is what orders the two processes: without it, this one could ask for the
  // key before the helper holds it.
  ASSERT_TRUE(altro.Attendi("PRESO")) << altro.Uscita();
  EXPECT_FALSE(TurnoDatabase::Prendi(luogo_, "K", 1));
  EXPECT_TRUE(TurnoDatabase::Prendi(luogo_, "L", 1));
  altro.Rilascia();
  ASSERT_TRUE(altro.Attendi("RILASCIATO")) << altro.Uscita();
  EXPECT_TRUE(TurnoDatabase::Prendi(luogo_, "K", 1));

  // And the other way round: held here, the other process waits in vain.
  TurnoDatabase qui = TurnoDatabase::Prendi(luogo_, "M", 5);
  ASSERT_TRUE(qui);
  // The helper waits 1 second while qui is held to the end of the test, so the only word it can
  // print is the one for a wait that ran out.
  auto secondo = AltroProcesso(luogo_, "M", 1);
  EXPECT_TRUE(secondo.Attendi("SCADUTO")) << secondo.Uscita();
}

TEST_F(TurnoDatabaseTest, AProcessKilledWhileHoldingLosesTheTurn) {
  TurnoDatabase::Prendi(luogo_, "prima", 5);
  auto altro = AltroProcesso(luogo_, "K", 5);
  ASSERT_TRUE(altro.Attendi("PRESO")) << altro.Uscita();
  ASSERT_FALSE(TurnoDatabase::Prendi(luogo_, "K", 1));
  // A killed process runs no release code, so its turn comes free when the engine ends the
  // transaction it left open. The 10 seconds below leave time for that.
  altro.Uccidi();
  EXPECT_TRUE(TurnoDatabase::Prendi(luogo_, "K", 10));
}

TEST_F(TurnoDatabaseTest, KeysMustHaveALength) {
  EXPECT_THROW(TurnoDatabase::Prendi(luogo_, "", 1), std::exception);
  // The limit itself is allowed: a key of kLunghezzaMassimaChiave characters gets its turn, and
  // one more character throws, as the empty key does.
  EXPECT_THROW(TurnoDatabase::Prendi(luogo_, std::string(kLunghezzaMassimaChiave + 1, 'x'), 1), std::exception);
  EXPECT_TRUE(TurnoDatabase::Prendi(luogo_, std::string(kLunghezzaMassimaChiave, 'x'), 1));
}

TEST(LuogoTurniTest, BesideTheCompanyDatabaseOnItsServer) {
  struct Case {
    const char* ditta;
    const char* impostazione;
    const char* atteso;  // empty: turns stay within the process
  };
  // The file name after the last separator is replaced and the server part is kept, so
  // "srv/3051:/srv/dati/archivio.fdb" gives "srv/3051:/srv/dati/CorvanTermTurni.fdb". The form
  // "\\srv\D:\" is rewritten as "srv:D:\". An alias shows no directory to put a file in, so the
  // place stays empty unless the setting names one, which is then used as it is.
  const Case cases[] = {
      {"/srv/dati/archivio.fdb", "", "/srv/dati/CorvanTermTurni.fdb"},
      {"srv/3051:/srv/dati/archivio.fdb", "", "srv/3051:/srv/dati/CorvanTermTurni.fdb"},
      {"srv:D:\\Dati\\ARCHIVIO.FDB", "", "srv:D:\\Dati\\CorvanTermTurni.fdb"},
      {"\\\\srv\\D:\\Dati\\ARCHIVIO.FDB", "", "srv:D:\\Dati\\CorvanTermTurni.fdb"},
      {"inet://srv:3051//srv/dati/a.fdb", "", "inet://srv:3051//srv/dati/CorvanTermTurni.fdb"},
      {"srv:corvantest", "", ""},
      {"localhost/3051:corvantest", "", ""},
      {"corvantest", "", ""},
      {"srv:corvantest", "srv:/turni/t.fdb", "srv:/turni/t.fdb"},
  };
  for (const Case& c : cases) {
    Database ditta(c.ditta);
    ditta.SetCredentials("U", "segreta");
    const LuogoTurni luogo = LuogoTurni::Per(ditta, c.impostazione);
    EXPECT_EQ(luogo.connessione, c.atteso) << c.ditta;
    EXPECT_EQ(luogo.SoloNelProcesso(), std::string(c.atteso).empty()) << c.ditta;
    EXPECT_EQ(luogo.params, ditta.Params()) << c.ditta;
    if (luogo.SoloNelProcesso()) {
      // The reason has to name the setting that would help, and must not show the password, as it
      // is text meant for people.
      EXPECT_NE(luogo.motivo.find("DatabaseTurni"), std::string::npos) << c.ditta;
      EXPECT_EQ(luogo.motivo.find("segreta"), std::string::npos) << c.ditta;
    }
  }
}

TEST_F(TurnoDatabaseTest, TheCombinedGuardTakesTheMemoryLockThenTheDatabaseTurn) {
  KeyedLock blocco;
  // The guard holds two things from here on: the key in blocco and the turn in the database.
  TurnoCondiviso primo = TurnoCondiviso::Prendi(blocco, "K", luogo_, 5s);
  ASSERT_TRUE(primo);
  EXPECT_FALSE(primo.SoloNelProcesso());
  EXPECT_EQ(blocco.KeysInUse(), 1u);
  // In this process the second waits on the memory lock, not on the server.
  EXPECT_FALSE(TurnoCondiviso::Prendi(blocco, "K", luogo_, 200ms));
  // Another process (another memory lock) waits on the server.
  KeyedLock altroProcesso;
  // The key is free in this second lock, so it is taken at once and the second of waiting is spent
  // on the database turn.
  EXPECT_FALSE(TurnoCondiviso::Prendi(altroProcesso, "K", luogo_, 1s));
  EXPECT_EQ(altroProcesso.KeysInUse(), 0u);  // given back when the database turn was not had
  primo.Release();
  EXPECT_EQ(blocco.KeysInUse(), 0u);
  EXPECT_TRUE(TurnoCondiviso::Prendi(altroProcesso, "K", luogo_, 5s));
}

// An alias without a setting leaves the place empty, so nothing is attached and the server named
// here need not exist. The guard still excludes others using the same KeyedLock, and says through
// SoloNelProcesso() that it reaches no further.
TEST(TurnoCondivisoTest, WithoutATurnsDatabaseTheMemoryLockAlone) {
  Database ditta("srv:corvantest");
  ditta.SetCredentials("U", "p");
  const LuogoTurni luogo = LuogoTurni::Per(ditta, "");
  KeyedLock blocco;
  TurnoCondiviso turno = TurnoCondiviso::Prendi(blocco, "K", luogo, 1s);
  ASSERT_TRUE(turno);
  EXPECT_TRUE(turno.SoloNelProcesso());
  EXPECT_FALSE(TurnoCondiviso::Prendi(blocco, "K", luogo, 100ms));
}

// Work under one key through the combined guard never overlaps, from several
// threads each with its own memory lock (as separate processes would be).
TEST_F(TurnoDatabaseTest, WorkUnderOneKeyNeverOverlapsAcrossLocks) {
  std::atomic<int> dentro{0};
  std::atomic<bool> sovrapposti{false};
  std::atomic<int> fatti{0};
  std::vector<std::thread> fili;
  // Makes the database before the threads start, so that they compete for the key and not over its
  // creation.
  TurnoDatabase::Prendi(luogo_, "prima", 5);
  for (int t = 0; t < 4; ++t) {
    fili.emplace_back([&] {
      // With a lock of its own, no thread ever waits in memory, and the database turn alone keeps
      // them apart.
      KeyedLock proprio;
      for (int n = 0; n < 5; ++n) {
        TurnoCondiviso turno = TurnoCondiviso::Prendi(proprio, "K", luogo_, 30s);
        if (!turno) continue;
        // The counter goes up after the turn is taken and down before turno is destroyed at the
        // end of the iteration. Lowering it after the release would let the next holder count 2
        // without a real overlap.
        if (++dentro > 1) sovrapposti = true;
        std::this_thread::sleep_for(5ms);
        --dentro;
        ++fatti;
      }
    });
  }
  for (auto& f : fili) f.join();
  EXPECT_FALSE(sovrapposti);
  // Four threads with five rounds make 20. A wait that ran out skips its round, so a lower count
  // would show up here.
  EXPECT_EQ(fatti, 20);
}

}  // namespace
}  // namespace corvan
