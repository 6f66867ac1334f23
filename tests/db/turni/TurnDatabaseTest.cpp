#include "db/turni/TurnDatabase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/KeyedLock.h"
#include "base/Metrics.h"
#include "db/Database.h"
#include "db/DbError.h"
#include "db/Statement.h"
#include "db/Transaction.h"
#include "db/turni/TurnStatus.h"
#include "db/turni/SharedTurn.h"
#include "support/DemoDatabases.h"
#include "support/DetentoreTurno.h"
#include "support/TestDatabaseFolder.h"

namespace corvan {
namespace {

using test::QueryText;
using test::TestDatabaseFolder;
using namespace std::chrono_literals;

// The test helper process holding a turn, on the turns database of `luogo`.
test::DetentoreTurno AltroProcesso(const TurnPlace& luogo, const std::string& chiave, int secondi) {
  return test::DetentoreTurno(CORVAN_TURNO_EXE, luogo.connection, TestDatabaseFolder::kUser,
                              TestDatabaseFolder::kPassword, chiave, secondi);
}

class TurnDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(folder_.Path() / "ditta");
    ditta_ = Database((folder_.Path() / "ditta" / "archivio.fdb").string());
    ditta_.SetCredentials(TestDatabaseFolder::kUser, TestDatabaseFolder::kPassword);
    luogo_ = TurnPlace::For(ditta_, "");
  }
  std::string FileTurni() const { return (folder_.Path() / "ditta" / kTurnsFile).string(); }
  std::string Query(const std::string& sql) {
    Database db(FileTurni());
    db.SetCredentials(TestDatabaseFolder::kUser, TestDatabaseFolder::kPassword);
    db.Attach();
    return QueryText(db, sql);
  }

  TestDatabaseFolder folder_;
  Database ditta_;  // never attached: only its connection string and credentials are used
  TurnPlace luogo_;
};

TEST_F(TurnDatabaseTest, TheTurnsDatabaseIsMadeBesideTheCompanyDatabaseOnFirstUse) {
  ASSERT_EQ(luogo_.connection, FileTurni());
  ASSERT_FALSE(std::filesystem::exists(FileTurni()));
  {
    TurnDatabase turno = TurnDatabase::Take(luogo_, "local|/x|ART1", 5);
    EXPECT_TRUE(turno);
  }
  EXPECT_TRUE(std::filesystem::exists(FileTurni()));
  EXPECT_EQ(Query("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'TURNI'"), "1");
}

TEST_F(TurnDatabaseTest, TheRowOfATurnIsThereWhileHeldAndGoesWithIt) {
  {
    TurnDatabase turno = TurnDatabase::Take(luogo_, "local|/x|ART1", 5);
    ASSERT_TRUE(turno);
    EXPECT_EQ(Query("SELECT COUNT(*) FROM TURNI WHERE CHIAVE = 'local|/x|ART1'"), "1");
  }
  EXPECT_EQ(Query("SELECT COUNT(*) FROM TURNI"), "0");
}

// Keys of things that exist and keys made up, as terminals may send them, from
// four threads that stand for four processes: nothing stays in the table, and
// the file does not grow with the keys.
TEST_F(TurnDatabaseTest, ThousandsOfKeysLeaveNoRowBehind) {
  TurnDatabase::Take(luogo_, "prima", 5);
  const auto prima = std::filesystem::file_size(FileTurni());
  constexpr int kPerFilo = 1000;
  std::atomic<int> presi{0};
  std::vector<std::thread> fili;
  for (int f = 0; f < 4; ++f) {
    fili.emplace_back([&, f] {
      KeyedLock proprio;
      for (int n = 0; n < kPerFilo; ++n) {
        // Even threads: a new made-up article each time; odd ones: five real ones.
        const std::string codice = f % 2 == 0 ? "NONESISTE" + std::to_string(f * kPerFilo + n)
                                              : "ART00" + std::to_string(n % 5);
        SharedTurn turno = SharedTurn::Take(proprio, "local|/x|INVENTARIO|1|" + codice, luogo_, 30s);
        if (turno && !turno.ProcessOnly()) ++presi;
        else ADD_FAILURE() << codice << ": " << turn_status::Read().reason;
      }
    });
  }
  for (auto& f : fili) f.join();
  EXPECT_EQ(presi, 4 * kPerFilo);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM TURNI"), "0");
  // Pages freed by the removed rows are used again: a few pages at most.
  EXPECT_LT(std::filesystem::file_size(FileTurni()), prima + 64 * 16384) << "from " << prima;
}

// Rows nobody holds (kept by an earlier version for every key it met, or left
// by a process that died) are swept a batch at a time; a row being held stays.
TEST_F(TurnDatabaseTest, RowsNobodyHoldsAreSweptHeldOnesStay) {
  {
    Database db(FileTurni());
    db.SetCredentials(TestDatabaseFolder::kUser, TestDatabaseFolder::kPassword);
    db.SetSqlDialect(3);
    db.Create(16384);
    test::Exec(db,
               "CREATE TABLE TURNI (CHIAVE VARCHAR(1000) CHARACTER SET UTF8 NOT NULL, PRESO INTEGER DEFAULT 0 "
               "NOT NULL, CONSTRAINT PK_TURNI PRIMARY KEY (CHIAVE))");
    Transaction tr(db);
    tr.Start();
    Statement st(db, tr, "INSERT INTO TURNI (CHIAVE, PRESO) VALUES (:CHIAVE, 3)");
    for (int i = 0; i < 1200; ++i) {
      st.SetString("CHIAVE", "vecchia" + std::to_string(i));
      st.Execute();
    }
    tr.Commit();
  }
  auto altro = AltroProcesso(luogo_, "vecchia7", 5);  // holds one of them
  ASSERT_TRUE(altro.Attendi("PRESO")) << altro.Uscita();
  // Each turn taken here sweeps one batch while whole batches come out.
  for (int n = 0; n < 3; ++n) EXPECT_TRUE(TurnDatabase::Take(luogo_, "K", 5)) << n;
  EXPECT_EQ(Query("SELECT LIST(CHIAVE) FROM TURNI"), "vecchia7");
  // The key of an old row is taken as any other, and its row goes with it.
  altro.Rilascia();
  ASSERT_TRUE(altro.Attendi("RILASCIATO")) << altro.Uscita();
  EXPECT_EQ(Query("SELECT COUNT(*) FROM TURNI"), "0");
}

TEST_F(TurnDatabaseTest, TwoThreadsMakingTheDatabaseAtOnceBothGetTheirTurn) {
  bool preso[2] = {false, false};
  std::string errore[2];
  std::vector<std::thread> fili;
  for (int i = 0; i < 2; ++i) {
    fili.emplace_back([&, i] {
      try {
        TurnDatabase turno = TurnDatabase::Take(luogo_, "chiave" + std::to_string(i), 10);
        preso[i] = static_cast<bool>(turno);
      } catch (const std::exception& e) {
        errore[i] = e.what();
      }
    });
  }
  for (auto& f : fili) f.join();
  EXPECT_TRUE(preso[0]) << errore[0];
  EXPECT_TRUE(preso[1]) << errore[1];
  EXPECT_EQ(Query("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'TURNI'"), "1");
  EXPECT_EQ(Query("SELECT COUNT(*) FROM TURNI"), "0");
}

TEST_F(TurnDatabaseTest, ATableDroppedWhileRunningIsMadeAgain) {
  ASSERT_TRUE(TurnDatabase::Take(luogo_, "K", 5));
  {
    Database db(FileTurni());
    db.SetCredentials(TestDatabaseFolder::kUser, TestDatabaseFolder::kPassword);
    db.Attach();
    test::Exec(db, "DROP TABLE TURNI");
  }
  TurnDatabase turno = TurnDatabase::Take(luogo_, "K", 5);
  EXPECT_TRUE(turno);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM TURNI WHERE CHIAVE = 'K'"), "1");
}

// The file deleted while the service runs (and the server restarted, so no
// attachment keeps the old one open): made anew with its table, by the turn
// that finds it missing.
TEST_F(TurnDatabaseTest, AFileDeletedWhileRunningComesBackWithItsTable) {
  ASSERT_TRUE(TurnDatabase::Take(luogo_, "K", 5));
  ASSERT_TRUE(std::filesystem::remove(FileTurni()));
  TurnDatabase turno = TurnDatabase::Take(luogo_, "K", 5);
  EXPECT_TRUE(turno);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM TURNI WHERE CHIAVE = 'K'"), "1");
}

// What is in place of the turns database and is not one is never used, and
// never changed.
struct NonTurni {
  const char* name;
  void (*prepara)(const std::filesystem::path& file, const std::filesystem::path& cartella);
  const char* motivo;  // part of the error
  bool database;       // a database of its own: opened to look, so its header moves
};
void PrintTo(const NonTurni& c, std::ostream* os) { *os << c.name; }

void FileDanneggiato(const std::filesystem::path& file, const std::filesystem::path&) {
  std::ofstream(file, std::ios::binary) << std::string(40000, '\x5a');
}
void AltroDatabase(const std::filesystem::path& file, const std::filesystem::path&) {
  Database db(file.string());
  db.SetCredentials(TestDatabaseFolder::kUser, TestDatabaseFolder::kPassword);
  db.SetSqlDialect(3);
  db.Create(4096);
  test::Exec(db, "CREATE TABLE UTENTI (ID INTEGER)");
}
void CollegamentoSimbolico(const std::filesystem::path& file, const std::filesystem::path& cartella) {
  // A link to a database that would take the table: it must never see it.
  Database db((cartella / "bersaglio.fdb").string());
  db.SetCredentials(TestDatabaseFolder::kUser, TestDatabaseFolder::kPassword);
  db.SetSqlDialect(3);
  db.Create(16384);
  db.Detach();
  std::filesystem::create_symlink(cartella / "bersaglio.fdb", file);
}
void CollegamentoSospeso(const std::filesystem::path& file, const std::filesystem::path& cartella) {
  std::filesystem::create_symlink(cartella / "non-esiste.fdb", file);
}

const NonTurni kNonTurni[] = {
    {"DamagedFile", FileDanneggiato, "not a valid database", false},
    {"AnotherDatabase", AltroDatabase, "tables other than the service's own", true},
    {"SymbolicLink", CollegamentoSimbolico, "symbolic link", false},
    {"DanglingSymbolicLink", CollegamentoSospeso, "symbolic link", false},
};

class NonTurniTest : public TurnDatabaseTest, public ::testing::WithParamInterface<NonTurni> {
 protected:
  std::string Contenuto(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
};

TEST_P(NonTurniTest, IsRefusedAndLeftAsItWas) {
  const auto cartella = folder_.Path() / "ditta";
  GetParam().prepara(FileTurni(), cartella);
  std::map<std::string, std::string> prima;
  for (const auto& voce : std::filesystem::directory_iterator(cartella))
    if (voce.is_regular_file()) prima[voce.path().filename().string()] = Contenuto(voce.path());
  try {
    TurnDatabase::Take(luogo_, "K", 1);
    ADD_FAILURE() << "used as a turns database";
  } catch (const DbError& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().motivo), std::string::npos) << e.what();
  }
  std::map<std::string, std::string> dopo;
  for (const auto& voce : std::filesystem::directory_iterator(cartella))
    if (voce.is_regular_file()) dopo[voce.path().filename().string()] = Contenuto(voce.path());
  if (GetParam().database) {
    EXPECT_EQ(Query("SELECT LIST(TRIM(RDB$RELATION_NAME)) FROM RDB$RELATIONS WHERE RDB$SYSTEM_FLAG = 0"), "UTENTI");
  } else {
    EXPECT_TRUE(prima == dopo) << "a file beside the company database changed";
  }
  EXPECT_TRUE(std::filesystem::is_symlink(FileTurni()) == (std::string(GetParam().motivo) == "symbolic link"));

  // The guard goes on with the lock of this process alone, and counts it;
  // refused where other processes share the database.
  KeyedLock blocco;
  const auto contati = turn_status::Read();
  {
    SharedTurn turno = SharedTurn::Take(blocco, "K", luogo_, 2s);
    ASSERT_TRUE(turno);
    EXPECT_TRUE(turno.ProcessOnly());
    EXPECT_EQ(blocco.KeysInUse(), 1u);
    const auto stato = turn_status::Read();
    EXPECT_TRUE(stato.withoutDatabase);
    EXPECT_NE(stato.reason.find(GetParam().motivo), std::string::npos) << stato.reason;
    EXPECT_EQ(stato.inProcess, contati.inProcess + 1);
  }
  TurnPlace condiviso = luogo_;
  condiviso.shared = true;
  try {
    SharedTurn::Take(blocco, "K", condiviso, 2s);
    ADD_FAILURE() << "taken within the process while others share the database";
  } catch (const DbError& e) {
    EXPECT_STREQ(e.what(), kTurnsUnavailable);
  }
  EXPECT_EQ(blocco.KeysInUse(), 0u);
  EXPECT_EQ(turn_status::Read().refused, contati.refused + 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, NonTurniTest, ::testing::ValuesIn(kNonTurni),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TurnDatabaseTest, OneKeyOneHolderAcrossAttachmentsOtherKeysFree) {
  TurnDatabase primo = TurnDatabase::Take(luogo_, "K", 5);
  ASSERT_TRUE(primo);
  EXPECT_FALSE(TurnDatabase::Take(luogo_, "K", 1));  // waited its second, in vain
  EXPECT_TRUE(TurnDatabase::Take(luogo_, "ALTRA", 1));
  primo.Release();
  EXPECT_TRUE(TurnDatabase::Take(luogo_, "K", 1));
}

TEST_F(TurnDatabaseTest, AnotherProcessWaitsForTheTurnAndGetsItWhenReleased) {
  TurnDatabase::Take(luogo_, "prima", 5);  // the database exists before the two meet
  auto altro = AltroProcesso(luogo_, "K", 5);
  ASSERT_TRUE(altro.Attendi("PRESO")) << altro.Uscita();
  EXPECT_FALSE(TurnDatabase::Take(luogo_, "K", 1));
  EXPECT_TRUE(TurnDatabase::Take(luogo_, "L", 1));
  altro.Rilascia();
  ASSERT_TRUE(altro.Attendi("RILASCIATO")) << altro.Uscita();
  EXPECT_TRUE(TurnDatabase::Take(luogo_, "K", 1));

  // And the other way round: held here, the other process waits in vain.
  TurnDatabase qui = TurnDatabase::Take(luogo_, "M", 5);
  ASSERT_TRUE(qui);
  auto secondo = AltroProcesso(luogo_, "M", 1);
  EXPECT_TRUE(secondo.Attendi("SCADUTO")) << secondo.Uscita();
}

TEST_F(TurnDatabaseTest, AProcessKilledWhileHoldingLosesTheTurn) {
  TurnDatabase::Take(luogo_, "prima", 5);
  auto altro = AltroProcesso(luogo_, "K", 5);
  ASSERT_TRUE(altro.Attendi("PRESO")) << altro.Uscita();
  ASSERT_FALSE(TurnDatabase::Take(luogo_, "K", 1));
  altro.Uccidi();
  EXPECT_TRUE(TurnDatabase::Take(luogo_, "K", 10));
}

TEST_F(TurnDatabaseTest, KeysMustHaveALength) {
  EXPECT_THROW(TurnDatabase::Take(luogo_, "", 1), std::exception);
  EXPECT_THROW(TurnDatabase::Take(luogo_, std::string(kMaxTurnKeyLength + 1, 'x'), 1), std::exception);
  EXPECT_TRUE(TurnDatabase::Take(luogo_, std::string(kMaxTurnKeyLength, 'x'), 1));
  // Through the guard too: refused, not taken as if the database had failed.
  KeyedLock blocco;
  const auto contati = turn_status::Read();
  EXPECT_THROW(SharedTurn::Take(blocco, std::string(kMaxTurnKeyLength + 1, 'x'), luogo_, 1s), DbError);
  EXPECT_EQ(blocco.KeysInUse(), 0u);
  EXPECT_EQ(turn_status::Read().inProcess, contati.inProcess);
}

TEST(LuogoTurniTest, BesideTheCompanyDatabaseOnItsServer) {
  struct Case {
    const char* ditta;
    const char* impostazione;
    const char* atteso;  // empty: turns stay within the process
  };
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
    const TurnPlace luogo = TurnPlace::For(ditta, c.impostazione);
    EXPECT_EQ(luogo.connection, c.atteso) << c.ditta;
    EXPECT_EQ(luogo.ProcessOnly(), std::string(c.atteso).empty()) << c.ditta;
    EXPECT_EQ(luogo.params, ditta.Params()) << c.ditta;
    if (luogo.ProcessOnly()) {
      EXPECT_NE(luogo.reason.find("DatabaseTurni"), std::string::npos) << c.ditta;
      EXPECT_EQ(luogo.reason.find("segreta"), std::string::npos) << c.ditta;
    }
  }
}

TEST_F(TurnDatabaseTest, TheCombinedGuardTakesTheMemoryLockThenTheDatabaseTurn) {
  KeyedLock blocco;
  SharedTurn primo = SharedTurn::Take(blocco, "K", luogo_, 5s);
  ASSERT_TRUE(primo);
  EXPECT_FALSE(primo.ProcessOnly());
  EXPECT_EQ(blocco.KeysInUse(), 1u);
  // In this process the second waits on the memory lock, not on the server.
  EXPECT_FALSE(SharedTurn::Take(blocco, "K", luogo_, 200ms));
  // Another process (another memory lock) waits on the server.
  KeyedLock altroProcesso;
  EXPECT_FALSE(SharedTurn::Take(altroProcesso, "K", luogo_, 1s));
  EXPECT_EQ(altroProcesso.KeysInUse(), 0u);  // given back when the database turn was not had
  primo.Release();
  EXPECT_EQ(blocco.KeysInUse(), 0u);
  EXPECT_TRUE(SharedTurn::Take(altroProcesso, "K", luogo_, 5s));
}

TEST(TurnoCondivisoTest, WithoutATurnsDatabaseTheMemoryLockAlone) {
  Database ditta("srv:corvantest");
  ditta.SetCredentials("U", "p");
  const TurnPlace luogo = TurnPlace::For(ditta, "");
  KeyedLock blocco;
  SharedTurn turno = SharedTurn::Take(blocco, "K", luogo, 1s);
  ASSERT_TRUE(turno);
  EXPECT_TRUE(turno.ProcessOnly());
  EXPECT_FALSE(SharedTurn::Take(blocco, "K", luogo, 100ms));
}

TEST(TurnoCondivisoTest, WithoutATurnsDatabaseSharedByProcessesRefused) {
  Database ditta("srv:corvantest");
  ditta.SetCredentials("U", "p");
  TurnPlace luogo = TurnPlace::For(ditta, "");
  luogo.shared = true;
  KeyedLock blocco;
  EXPECT_THROW(SharedTurn::Take(blocco, "K", luogo, 1s), DbError);
  EXPECT_EQ(blocco.KeysInUse(), 0u);
}

// Once a turn has its database again, the status says so (here another
// company's: the one that failed is tried again only after its pause).
TEST_F(TurnDatabaseTest, TheStatusComesBackWithTheDatabase) {
  std::ofstream(FileTurni(), std::ios::binary) << "non un database";
  KeyedLock blocco;
  ASSERT_TRUE(SharedTurn::Take(blocco, "K", luogo_, 2s).ProcessOnly());
  EXPECT_TRUE(turn_status::Read().withoutDatabase);
  std::filesystem::create_directories(folder_.Path() / "altra");
  Database altra((folder_.Path() / "altra" / "archivio.fdb").string());
  altra.SetCredentials(TestDatabaseFolder::kUser, TestDatabaseFolder::kPassword);
  SharedTurn turno = SharedTurn::Take(blocco, "K", TurnPlace::For(altra, ""), 2s);
  ASSERT_TRUE(turno);
  EXPECT_FALSE(turno.ProcessOnly());
  EXPECT_FALSE(turn_status::Read().withoutDatabase);
}

// A turns database that could not be opened is not tried by every turn: the
// turns right after fail at once with the same reason, without an attach.
TEST_F(TurnDatabaseTest, ATurnsDatabaseThatFailedIsNotTriedByEveryTurn) {
  FileDanneggiato(FileTurni(), folder_.Path() / "ditta");
  const auto tentati = metrics::Process().attachmentsFailed.load();
  KeyedLock blocco;
  for (int n = 0; n < 5; ++n) {
    SharedTurn turno = SharedTurn::Take(blocco, "K", luogo_, 2s);
    ASSERT_TRUE(turno) << n;
    EXPECT_TRUE(turno.ProcessOnly()) << n;
    EXPECT_NE(turn_status::Read().reason.find("not a valid database"), std::string::npos) << n;
  }
  EXPECT_EQ(metrics::Process().attachmentsFailed.load(), tentati + 1);
}

// Work under one key through the combined guard never overlaps, from several
// threads each with its own memory lock (as separate processes would be).
TEST_F(TurnDatabaseTest, WorkUnderOneKeyNeverOverlapsAcrossLocks) {
  std::atomic<int> dentro{0};
  std::atomic<bool> sovrapposti{false};
  std::atomic<int> fatti{0};
  std::vector<std::thread> fili;
  TurnDatabase::Take(luogo_, "prima", 5);
  for (int t = 0; t < 4; ++t) {
    fili.emplace_back([&] {
      KeyedLock proprio;
      for (int n = 0; n < 5; ++n) {
        SharedTurn turno = SharedTurn::Take(proprio, "K", luogo_, 30s);
        if (!turno) continue;
        if (++dentro > 1) sovrapposti = true;
        std::this_thread::sleep_for(5ms);
        --dentro;
        ++fatti;
      }
    });
  }
  for (auto& f : fili) f.join();
  EXPECT_FALSE(sovrapposti);
  EXPECT_EQ(fatti, 20);
}

}  // namespace
}  // namespace corvan
