// The turns database as the real executable meets it: a file in its place that
// cannot be used never stops the warehouse operations that take turns (a
// goods-receipt confirmation, an inventory count, opening an order, a
// pre-unload check) unless the settings say that other processes share it;
// and a turns table that goes while the service runs comes back. Checked by
// the replies, the rows the operations write, the turns file and the log.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "db/Database.h"
#include "db/turni/SharedTurn.h"
#include "db/turni/TurnDatabase.h"
#include "support/DemoDatabases.h"
#include "support/HttpCall.h"
#include "support/ServiceProcess.h"
#include "support/ServizioSuDemo.h"
#include "support/TestDatabaseFolder.h"

namespace corvan {
namespace {

using test::Exec;
using test::QueryText;
using test::TestDatabaseFolder;
namespace fs = std::filesystem;

std::string Contenuto(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Lines of `testo` that contain `parte`.
int Righe(const std::string& testo, const std::string& parte) {
  std::istringstream in(testo);
  int n = 0;
  for (std::string riga; std::getline(in, riga);) n += riga.find(parte) != std::string::npos;
  return n;
}

// What is put where the turns database would be, before the service starts.
struct AlPosto {
  const char* name;
  void (*prepara)(const fs::path& file);
  bool database;  // a database of its own (its header moves when it is looked at)
};
void PrintTo(const AlPosto& c, std::ostream* os) { *os << c.name; }

void Danneggiato(const fs::path& file) { std::ofstream(file, std::ios::binary) << std::string(40000, '\x5a'); }
void AltroDatabase(const fs::path& file) {
  Database db(file.string());
  db.SetCredentials(TestDatabaseFolder::kUser, TestDatabaseFolder::kPassword);
  db.SetSqlDialect(3);
  db.Create(4096);
  Exec(db, "CREATE TABLE UTENTI (ID INTEGER)");
}
void Collegamento(const fs::path& file) {
  // To a database that would take the table, were the link followed.
  const fs::path bersaglio = file.parent_path() / "bersaglio.fdb";
  Database db(bersaglio.string());
  db.SetCredentials(TestDatabaseFolder::kUser, TestDatabaseFolder::kPassword);
  db.SetSqlDialect(3);
  db.Create(16384);
  db.Detach();
  fs::create_symlink(bersaglio, file);
}

const AlPosto kAlPosto[] = {
    {"DamagedFile", Danneggiato, false},
    {"AnotherDatabase", AltroDatabase, true},
    {"SymbolicLink", Collegamento, false},
};

class TurniRoutesTest : public test::ServizioSuDemo {
 protected:
  fs::path FileTurni() const { return fs::path(demo_.CompanyFile()).parent_path() / kTurnsFile; }
  // The service's log, read once it has stopped (lines reach the file by then).
  std::string Log() {
    if (svc_->Running()) {
      svc_->Type("\x1b");
      EXPECT_EQ(svc_->WaitForExit(), 0);
    }
    return Contenuto(svc_->Folder() / "logs" / "corvantermsrv.log");
  }
  void TearDown() override {
    if (svc_ && svc_->Running()) ServizioSuDemo::TearDown();
  }

  // A goods-receipt confirmation of ART001 on note 1: its two scans; the
  // reply of the second.
  test::HttpResult ConfermaCarico() {
    Json base = {{"UtenteId", 1}, {"Ditta", "DEMO"}};
    Json open = base;
    open["IDDDT"] = 1;
    Json doc = PostJson("/CheckCarico/IDDDT", open);
    Json scan = base;
    scan.update({{"Barcode", "ART001"}, {"BarcodePrec", ""}, {"Data", doc["Data"]}, {"Numero", doc["Numero"]},
                 {"Linea", doc["Linea"]}, {"ArticoliSparati", doc["ArticoliSparati"]}});
    EXPECT_EQ(PostJson("/CheckCarico/Barcode", scan)["Status"], "3");
    scan["Barcode"] = "8001234567895";
    scan["BarcodePrec"] = "ART001";
    return Post("/CheckCarico/Barcode", scan);
  }
  std::string ConfermeCarico() {
    return Q("SELECT COUNT(*) FROM LOGCHECKCARICO WHERE CODICE = 'ART001' AND STATUS = 'OK'");
  }
  Json ConfermaInventario() {
    return PostComeMario("/Inventario/ConfermaQuantita", {{"Codice", "ART001"}, {"Quantita", 5}});
  }
  std::string ConteggiInventario() { return Q("SELECT COUNT(*) FROM LOGINVENTARIO WHERE CODICEARTICOLO = 'ART001'"); }
};

class AlPostoTest : public TurniRoutesTest, public ::testing::WithParamInterface<AlPosto> {
 protected:
  void SetUp() override {
    GetParam().prepara(FileTurni());
    prima_ = Contenuto(FileTurni());
    impostazioniAggiunte_ = "PortaAmministrazione=auto\r\n";
    TurniRoutesTest::SetUp();
    if (!svc_ || HasFatalFailure()) return;
    admin_ = svc_->AdminPort();
    ASSERT_NE(admin_, 0) << svc_->Output();
  }
  std::string prima_;
  std::uint16_t admin_ = 0;
};

TEST_P(AlPostoTest, TheOperationsGoOnWithTheTurnOfTheProcess) {
  Login();
  auto carico = ConfermaCarico();
  ASSERT_EQ(carico.status, 200) << carico.body;
  EXPECT_EQ(carico.Json()["StatusC"], "OK") << carico.body;
  EXPECT_EQ(ConfermeCarico(), "1");

  EXPECT_EQ(ConfermaInventario().dump(), R"({"Status":"0","Messaggio":""})");
  EXPECT_EQ(ConteggiInventario(), "1");

  Json doc = PostComeMario("/FastDDT/InputDoc", {{"SerDoc", "orc00002"}});
  EXPECT_EQ(doc["Status"], "1") << doc.dump();
  Json pre = PostComeMario("/FastDDT/InputDoc/CheckPreScarico", {{"IdDDT", 2}});
  EXPECT_EQ(pre.dump(), R"({"Status":"1","Messaggio":""})");

  // Left as it was: never written, never made a turns database.
  if (GetParam().database) {
    Database db(FileTurni().string());
    db.SetCredentials(TestDatabaseFolder::kUser, TestDatabaseFolder::kPassword);
    db.Attach();
    EXPECT_EQ(QueryText(db, "SELECT LIST(TRIM(RDB$RELATION_NAME)) FROM RDB$RELATIONS WHERE RDB$SYSTEM_FLAG = 0"),
              "UTENTI");
  } else {
    EXPECT_TRUE(Contenuto(FileTurni()) == prima_) << "the file in place of the turns database changed";
  }
  if (fs::is_symlink(FileTurni())) {
    Database db((FileTurni().parent_path() / "bersaglio.fdb").string());
    db.SetCredentials(TestDatabaseFolder::kUser, TestDatabaseFolder::kPassword);
    db.Attach();
    EXPECT_EQ(QueryText(db, "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$SYSTEM_FLAG = 0"), "0");
  }

  // Counted each time, shown, and said once for the five turns of this minute.
  auto metriche = test::HttpGet(admin_, "/metrics");
  EXPECT_NE(metriche.body.find("corvan_turns_degraded_total{result=\"in_process\"} 5"), std::string::npos)
      << metriche.body;
  auto stato = test::HttpGet(admin_, "/stato.json").Json();
  EXPECT_EQ(stato["turni"]["senzaDatabase"], true) << stato["turni"].dump();
  EXPECT_FALSE(stato["turni"]["motivo"].get<std::string>().empty());
  const std::string log = Log();
  EXPECT_EQ(Righe(log, "cannot be used"), 1) << log;
}

INSTANTIATE_TEST_SUITE_P(Cases, AlPostoTest, ::testing::ValuesIn(kAlPosto),
                         [](const auto& info) { return std::string(info.param.name); });

class TurniCondivisiTest : public TurniRoutesTest {
 protected:
  void SetUp() override {
    Danneggiato(FileTurni());
    impostazioniAggiunte_ = "TurniCondivisi=1\r\n";
    TurniRoutesTest::SetUp();
  }
};

TEST_F(TurniCondivisiTest, SharedByProcessesTheOperationsFailClearlyAndDoNothing) {
  Login();
  const std::string movimenti = Q("SELECT COUNT(*) FROM MOVMAG");
  auto carico = ConfermaCarico();
  EXPECT_EQ(carico.status, 500);
  EXPECT_NE(carico.body.find(kTurnsUnavailable), std::string::npos) << carico.body;
  EXPECT_EQ(ConfermeCarico(), "0");

  Json inventario = ConfermaInventario();
  EXPECT_EQ(inventario["Status"], "-1");
  EXPECT_NE(inventario["Messaggio"].get<std::string>().find(kTurnsUnavailable), std::string::npos)
      << inventario.dump();
  EXPECT_EQ(ConteggiInventario(), "0");
  EXPECT_EQ(Q("SELECT COUNT(*) FROM MOVMAG"), movimenti);

  Json doc = PostComeMario("/FastDDT/InputDoc", {{"SerDoc", "orc00002"}});
  EXPECT_EQ(doc["Status"], "-1");
  EXPECT_NE(doc["Messaggio"].get<std::string>().find(kTurnsUnavailable), std::string::npos) << doc.dump();
  EXPECT_NE(Log().find("TurniCondivisi"), std::string::npos);
}

class TabellaTurni : public TurniRoutesTest {};

// Counts of articles that do not exist and of one that does, from four
// terminals at once: no row stays in the turns table, whatever the codes.
TEST_F(TabellaTurni, CountsOfMissingAndRealArticlesLeaveNoRow) {
  Login();
  constexpr int kPerTerminale = 100;
  std::vector<std::string> esiti[4];
  std::vector<std::thread> terminali;
  for (int t = 0; t < 4; ++t)
    terminali.emplace_back([&, t] {
      for (int n = 0; n < kPerTerminale; ++n) {
        const bool vero = n % 2 == 0;
        const Json body = {{"UtenteId", 1},
                           {"Ditta", "DEMO"},
                           {"Codice", vero ? "ART001" : "MANCA" + std::to_string(t * kPerTerminale + n)},
                           {"Quantita", 1}};
        esiti[t].push_back(test::HttpPost(port_, "/Inventario/ConfermaQuantita", body.dump()).Json().value(
            "Status", "?"));
      }
    });
  for (auto& t : terminali) t.join();
  for (int t = 0; t < 4; ++t)
    for (int n = 0; n < kPerTerminale; ++n)
      EXPECT_EQ(esiti[t][n], n % 2 == 0 ? "0" : "-1") << "terminal " << t << " count " << n;
  EXPECT_EQ(ConteggiInventario(), std::to_string(4 * kPerTerminale / 2));
  Database turni(FileTurni().string());
  turni.SetCredentials(TestDatabaseFolder::kUser, TestDatabaseFolder::kPassword);
  turni.Attach();
  EXPECT_EQ(QueryText(turni, "SELECT COUNT(*) FROM TURNI"), "0");
}

class TabellaTolta : public TurniRoutesTest {};

TEST_F(TabellaTolta, ATurnsTableDroppedWhileRunningComesBack) {
  Login();
  EXPECT_EQ(ConfermaInventario().dump(), R"({"Status":"0","Messaggio":""})");
  ASSERT_TRUE(fs::exists(FileTurni()));
  Database turni(FileTurni().string());
  turni.SetCredentials(TestDatabaseFolder::kUser, TestDatabaseFolder::kPassword);
  turni.Attach();
  Exec(turni, "DROP TABLE TURNI");
  ASSERT_EQ(QueryText(turni, "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'TURNI'"), "0");

  EXPECT_EQ(ConfermaInventario().dump(), R"({"Status":"0","Messaggio":""})");
  EXPECT_EQ(ConteggiInventario(), "2");
  EXPECT_EQ(QueryText(turni, "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'TURNI'"), "1");
  const std::string log = Log();
  EXPECT_NE(log.find("is missing: made again"), std::string::npos) << log;
  EXPECT_EQ(Righe(log, "cannot be used"), 0) << log;
}

}  // namespace
}  // namespace corvan
