// The deadline of a request's database work, on a Firebird server of the
// test's own: frozen (SIGSTOP) while a statement, a commit or an attach waits
// for it, and answering while a statement waits for a row lock. Each body runs
// on a thread of its own: should one hang, the test fails, thaws the server and
// ends. Skipped where the test command runs no server (no CORVAN_FB_SERVER).

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "base/ServiceSettings.h"
#include "db/pool/AttachmentPool.h"
#include "db/Database.h"
#include "db/DbError.h"
#include "db/OperationDeadline.h"
#include "db/Statement.h"
#include "db/Transaction.h"
#include "support/DemoDatabases.h"
#include "support/ServerCongelabile.h"
#include "support/TestDatabaseFolder.h"

namespace corvan {
namespace {

using namespace std::chrono_literals;
using test::QueryText;
using test::ServerCongelabile;
using test::TestDatabaseFolder;

constexpr auto kDurata = 2s;
// A hang detector, not a speed target.
constexpr auto kAttesaMassima = 30s;

std::string Messaggio(const char* modello) {
  std::string testo(modello);
  testo.replace(testo.find("%d"), 2, "2");
  return testo;
}

class OperationDeadlineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ServerCongelabile::Disponibile()) GTEST_SKIP() << "no test server: scripts/test.sh starts one";
    server_ = std::make_unique<ServerCongelabile>();
    file_ = folder_.File("scadenza.fdb");
    Database db(server_->Connessione(file_));
    db.SetCredentials("SYSDBA", ServerCongelabile::kPassword);
    db.Create();
    TestDatabaseFolder::Run(db, {"CREATE TABLE RIGHE (ID INTEGER NOT NULL PRIMARY KEY, N INTEGER)",
                                 "INSERT INTO RIGHE (ID, N) VALUES (1, 0)"});
  }
  void TearDown() override { server_.reset(); }

  Database Nuovo() const {
    Database db(server_->Connessione(file_));
    db.SetCredentials("SYSDBA", ServerCongelabile::kPassword);
    return db;
  }
  std::string Conta() const {
    Database db = server_->Apri(file_);
    return QueryText(db, "SELECT COUNT(*) FROM RIGHE");
  }

  // Runs `corpo` on a thread of its own; if it has not ended within
  // kAttesaMassima, fails and thaws the server so that it can end.
  void SenzaBlocchi(const std::function<void()>& corpo) {
    std::packaged_task<void()> compito(corpo);
    std::future<void> fine = compito.get_future();
    std::thread filo(std::move(compito));
    if (fine.wait_for(kAttesaMassima) != std::future_status::ready) {
      ADD_FAILURE() << "still waiting for the server after " << kAttesaMassima.count() << " s";
      server_->Scongela();
    }
    filo.join();
    fine.get();
  }

  TestDatabaseFolder folder_;
  std::unique_ptr<ServerCongelabile> server_;
  std::string file_;
};

TEST_F(OperationDeadlineTest, AStatementOnAFrozenServerFailsWithTheDeadlineAndTheCommitIsRefused) {
  SenzaBlocchi([&] {
    const OperationDeadline scadenza(kDurata);
    Database db = Nuovo();
    db.Attach();
    Transaction tr(db);
    tr.Start();
    Statement inserisci(db, tr, "INSERT INTO RIGHE (ID, N) VALUES (2, 0)");
    inserisci.Execute();
    server_->Congela();
    Statement conta(db, tr, "SELECT COUNT(*) FROM RIGHE");
    try {
      conta.Execute();
      ADD_FAILURE() << "the statement ended on a frozen server";
    } catch (const DbError& e) {
      EXPECT_EQ(std::string(e.what()), Messaggio(OperationDeadline::kAnnullata));
      EXPECT_TRUE(e.HasCode(335544794)) << "isc_cancelled";
    }
    // The time is up: the work is never committed.
    try {
      tr.Commit();
      ADD_FAILURE() << "committed after the deadline";
    } catch (const DbError& e) {
      EXPECT_EQ(std::string(e.what()), Messaggio(OperationDeadline::kAnnullata));
    }
    EXPECT_TRUE(tr.InTransaction());
    EXPECT_THROW(Transaction(db).Start(), DbError);
  });
  server_->Scongela();
  EXPECT_EQ(Conta(), "1");
}

TEST_F(OperationDeadlineTest, ACommitSentToAFrozenServerAnswersThatItsOutcomeIsUncertain) {
  SenzaBlocchi([&] {
    const OperationDeadline scadenza(kDurata);
    Database db = Nuovo();
    db.Attach();
    Transaction tr(db);
    tr.Start();
    Statement inserisci(db, tr, "INSERT INTO RIGHE (ID, N) VALUES (2, 0)");
    inserisci.Execute();
    server_->Congela();
    try {
      tr.Commit();
      ADD_FAILURE() << "the commit ended on a frozen server";
    } catch (const DbError& e) {
      // The server holds the commit it was sent and may still carry it out:
      // the answer must not say that nothing was kept.
      EXPECT_EQ(std::string(e.what()), Messaggio(OperationDeadline::kIncerta));
    }
  });
  server_->Scongela();
  const std::string righe = Conta();
  EXPECT_TRUE(righe == "1" || righe == "2") << righe;
}

TEST_F(OperationDeadlineTest, AnAttachToAFrozenServerEndsWithinTheDeadline) {
  server_->Congela();
  SenzaBlocchi([&] {
    const OperationDeadline scadenza(kDurata);
    Database db = Nuovo();
    EXPECT_THROW(db.Attach(), DbError);
    EXPECT_FALSE(db.Connected());
  });
}

TEST_F(OperationDeadlineTest, ALockWaitOnAServerThatAnswersIsCancelledAndItsAttachmentNotKept) {
  Database detentore = server_->Apri(file_);
  Transaction tenuta(detentore, {Tpb::concurrency, Tpb::nowait});
  tenuta.Start();
  Statement tieni(detentore, tenuta, "UPDATE RIGHE SET N = 1 WHERE ID = 1");
  tieni.Execute();

  AttachmentPool::Global().SwitchOn();
  const std::string chiave = AttachmentPool::MakeKey(server_->Connessione(file_), "SYSDBA",
                                                     ServerCongelabile::kPassword, "", 3);
  SenzaBlocchi([&] {
    const OperationDeadline scadenza(kDurata);
    Database db = Nuovo();
    db.Attach();
    ASSERT_TRUE(db.Kept());
    Transaction tr(db, {Tpb::concurrency, Tpb::wait});
    tr.SetLockTimeout(600);
    tr.Start();
    Statement aggiorna(db, tr, "UPDATE RIGHE SET N = 2 WHERE ID = 1");
    try {
      aggiorna.Execute();
      ADD_FAILURE() << "the update did not wait for the held row";
    } catch (const DbError& e) {
      EXPECT_EQ(std::string(e.what()), Messaggio(OperationDeadline::kAnnullata));
    }
  });
  EXPECT_EQ(AttachmentPool::Global().Idle(chiave), 0u);
  EXPECT_EQ(AttachmentPool::Global().InUse(chiave), 0u);
  AttachmentPool::Global().SwitchOn(false);
  tenuta.Rollback();
  Database db = server_->Apri(file_);
  EXPECT_EQ(QueryText(db, "SELECT N FROM RIGHE WHERE ID = 1"), "0");
}

TEST(ScadenzaOperazionePausaTest, TheOperatorsTimeDoesNotCountAndNothingHappensOutsideADeadline) {
  EXPECT_FALSE(OperationDeadline::Rimanente().has_value());
  EXPECT_NO_THROW(OperationDeadline::Verifica());
  EXPECT_FALSE(OperationDeadline::TestoDelFallimento().has_value());

  const OperationDeadline scadenza(2s);
  {
    // Longer than the whole deadline, while the operator answers.
    const OperationDeadline::Pausa pausa;
    std::this_thread::sleep_for(2500ms);
    EXPECT_FALSE(OperationDeadline::Scaduta());
  }
  EXPECT_FALSE(OperationDeadline::Scaduta());
  EXPECT_GT(OperationDeadline::Rimanente().value(), 0ms);
  EXPECT_NO_THROW(OperationDeadline::Conferma());
  // Then the clock runs again, up to the deadline moved by the pause.
  for (int i = 0; i < 1000 && !OperationDeadline::Scaduta(); ++i) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(OperationDeadline::Scaduta());
  EXPECT_EQ(OperationDeadline::Rimanente().value(), 0ms);
  EXPECT_THROW(OperationDeadline::Conferma(), DbError);
  EXPECT_EQ(OperationDeadline::TestoDelFallimento().value(), Messaggio(OperationDeadline::kAnnullata));
}

struct DurataCase {
  const char* name;
  const char* impostazioni;
  long long secondi;
};
void PrintTo(const DurataCase& c, std::ostream* os) { *os << c.name; }

class DurataTest : public ::testing::TestWithParam<DurataCase> {};

TEST_P(DurataTest, ReadFromTheSettingsAboveTheLockAndConnectTimeOuts) {
  const DurataCase& c = GetParam();
  TestDatabaseFolder folder;
  const auto file = folder.Path() / kServiceSettingsFile;
  std::ofstream(file, std::ios::binary) << "[CONFIG]\r\n" << c.impostazioni;
  EXPECT_EQ(OperationDeadline::DurataDa(ServiceSettings(file)).count(), c.secondi) << c.name;
}

const DurataCase kDurate[] = {
    {"Missing", "", 30},
    {"Given", "DurataMassimaOperazione=45\r\n", 45},
    {"OutOfRange", "DurataMassimaOperazione=0\r\n", 30},
    {"NotANumber", "DurataMassimaOperazione=tanto\r\n", 30},
    {"BelowTheDefaultWaits", "DurataMassimaOperazione=5\r\n", 11},
    {"BelowALongLockWait", "DurataMassimaOperazione=40\r\nAttesaBlocchi=60\r\n", 61},
    {"BelowALongConnectWait", "AttesaConnessione=90\r\n", 91},
    {"SmallWithSmallWaits", "DurataMassimaOperazione=2\r\nAttesaBlocchi=1\r\nAttesaConnessione=1\r\n", 2},
};
INSTANTIATE_TEST_SUITE_P(Cases, DurataTest, ::testing::ValuesIn(kDurate),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvan
