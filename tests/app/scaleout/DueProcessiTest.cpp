// Two service processes on one copy of the demo databases, as a site runs them
// behind a load balancer: both reach the user directory and the company
// database through one Firebird server (the loopback server of the test
// command), each from its own folder with its own settings and port. The turns
// the service takes on a goods-receipt confirmation, an inventory count and a
// new delivery note's number must hold across the two, and a process that dies
// holding a turn must not hold up the others. Everything is checked in the
// rows stored, read through the same server.
//
// Skipped where there is no test server (CORVAN_FB_SERVER, set by the test
// command).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "api/engine/KeyedRequest.h"
#include "db/turni/TurnKey.h"
#include "db/Database.h"
#include "db/Statement.h"
#include "db/Transaction.h"
#include "db/turni/TurnDatabase.h"
#include "support/DemoDatabases.h"
#include "support/DetentoreTurno.h"
#include "support/HttpCall.h"
#include "support/ServiceProcess.h"

namespace corvan {
namespace {

using test::DemoDatabases;
using test::HttpPost;
using test::ServiceProcess;
using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// The goods-receipt note of these tests: one line per article, each article
// with a barcode of its own. No code contains another, so a key can be found
// by the code it ends with.
constexpr int kArticoliNota = 12;
constexpr const char* kLineaNota = "DCA";
constexpr const char* kNumeroNota = "DP-1";
constexpr const char* kDataNota = "01/04/2025";
constexpr int kIdNota = 900;

std::string Due(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }
std::string ArticoloNota(int j) { return "DPART" + Due(j); }
std::string BarcodeNota(int j) { return "81000000000" + Due(j); }

class DueProcessiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* server = std::getenv("CORVAN_FB_SERVER");
    if (server == nullptr || *server == '\0') GTEST_SKIP() << "no test server: scripts/test.sh starts one";
    server_ = server;
    if (const char* p = std::getenv("CORVAN_FB_PASSWORD"); p != nullptr && *p != '\0') password_ = p;
    demo_ = std::make_unique<DemoDatabases>();
    // The company through the server too: the "dati.ini" beside its file names
    // the server and the folder there.
    const auto cartella = std::filesystem::path(demo_->CompanyFile()).parent_path();
    std::ofstream(cartella / "dati.ini", std::ios::binary)
        << "[CONFIG]\r\nNome Server=" << server_ << "\r\nPercorsoDatabase=" << cartella.string() << "/\r\n";
    PreparaNota();
    for (auto& p : processi_) {
      p.svc = std::make_unique<ServiceProcess>(
          "[CONFIG]\r\nPorta=0\r\nPortaAmministrazione=0\r\nNome Server=" + server_ + "\r\nPercorsoDatabase=" +
          demo_->UserDirectoryFile() + "\r\nPasswordAmministratore=" + password_ + "\r\n");
      p.svc->StartOnTerminal();
    }
    for (auto& p : processi_) {
      p.porta = p.svc->ListeningPort();
      ASSERT_NE(p.porta, 0) << p.svc->Output();
      ASSERT_TRUE(p.svc->WaitForOutput("Press ESC")) << p.svc->Output();
      ASSERT_EQ(HttpPost(p.porta, "/user/login", R"({"Utente":"mario","Password":"mario"})").Json()["Status"], "1");
    }
  }

  void TearDown() override {
    for (auto& p : processi_) {
      if (!p.svc || !p.svc->Running()) continue;
      p.svc->Type("\x1b");
      EXPECT_EQ(p.svc->WaitForExit(30s), 0) << p.svc->Output();
    }
  }

  std::string CartellaDitta() const { return std::filesystem::path(demo_->CompanyFile()).parent_path().string(); }

  // A new attachment through the server, as the administrator.
  Database ViaServer(const std::string& file) const {
    Database db(server_ + ":" + file);
    db.SetCredentials("SYSDBA", password_);
    db.Attach();
    return db;
  }
  std::string Q(const std::string& sql) {
    Database db = ViaServer(demo_->CompanyFile());
    return test::QueryText(db, sql);
  }

  // The goods-receipt note DP-1 of supplier F00001 with articles DPART01..12,
  // one of each.
  void PreparaNota() {
    Database db = ViaServer(demo_->CompanyFile());
    for (int j = 1; j <= kArticoliNota; ++j)
      test::Exec(db, "INSERT INTO ANAMAG (CODICE, DESCRIZIONE1, CODICE2, UDM, STATUS) VALUES ('" + ArticoloNota(j) +
                         "', 'Articolo " + Due(j) + "', '" + BarcodeNota(j) + "', 'PZ', 0)");
    test::Exec(db, "INSERT INTO DDTCAR (ID, LINEA, TIPODOCUMENTO, DATADOCUMENTO, NDOCUMENTO, CODICEFORNITORE, "
                   "DATAARRIVOMERCE) VALUES (" + std::to_string(kIdNota) + ", '" + kLineaNota + "', 'DDTC', "
                   "DATE '2025-04-01', '" + kNumeroNota + "', 'F00001', DATE '2025-04-02')");
    for (int j = 1; j <= kArticoliNota; ++j)
      test::Exec(db, "INSERT INTO RIGHEDDTCAR (CODICEDOCUMENTO, NRIGA, CODICEARTICOLO, DESCRIZIONE, "
                     "QUANTITAINCIFRE, PREZZOUNITARIO) VALUES (" + std::to_string(kIdNota) + ", " +
                         std::to_string(j) + ", '" + ArticoloNota(j) + "', 'Articolo " + Due(j) + "', 1, 1)");
  }

  Json Scansione(int j, bool seconda) const {
    return {{"UtenteId", 1},
            {"Ditta", "DEMO"},
            {"Barcode", seconda ? BarcodeNota(j) : ArticoloNota(j)},
            {"BarcodePrec", seconda ? ArticoloNota(j) : ""},
            {"Data", kDataNota},
            {"Numero", kNumeroNota},
            {"Linea", kLineaNota},
            {"ArticoliSparati", 0}};
  }
  // The first scan of article j on process i: the article, not yet confirmed.
  void PrimaScansione(int i, int j) {
    Json r = HttpPost(processi_[i].porta, "/CheckCarico/Barcode", Scansione(j, false).dump()).Json();
    ASSERT_EQ(r["Status"], "3") << r.dump();
  }
  // The second scans of article j sent by both processes at one moment; their
  // replies, process by process.
  std::vector<Json> SecondeScansioniInsieme(int j) {
    std::vector<Json> risposte(2);
    std::atomic<int> pronti{0};
    std::vector<std::thread> fili;
    for (int i = 0; i < 2; ++i)
      fili.emplace_back([&, i] {
        const std::string corpo = Scansione(j, true).dump();
        ++pronti;
        while (pronti < 2) std::this_thread::yield();
        risposte[i] = HttpPost(processi_[i].porta, "/CheckCarico/Barcode", corpo).Json();
      });
    for (auto& f : fili) f.join();
    return risposte;
  }
  std::string RigheOk(int j) {
    return Q("SELECT COUNT(*) FROM LOGCHECKCARICO WHERE LINEA = '" + std::string(kLineaNota) + "' AND NUMERODDT = '" +
             kNumeroNota + "' AND CODICE = '" + ArticoloNota(j) + "' AND STATUS = 'OK'");
  }
  // One confirmation and one repeat, in either order.
  static void UnaConfermaUnaRipetizione(const std::vector<Json>& r) {
    int ok = 0, rip = 0;
    std::string visti;
    for (const Json& x : r) {
      if (x["Status"] == "1" && x["StatusC"] == "OK") ++ok;
      else if (x["Status"] == "-3" && x["StatusC"] == "RIP") ++rip;
      visti += " " + x.value("Status", "?") + "/" + x.value("StatusC", "?") + " " + x.value("Messaggio", "");
    }
    EXPECT_EQ(ok, 1) << visti;
    EXPECT_EQ(rip, 1) << visti;
  }

  struct Processo {
    std::uint16_t porta = 0;
    std::unique_ptr<ServiceProcess> svc;
  };

  std::string server_;
  std::string password_ = "plumbwise";
  std::unique_ptr<DemoDatabases> demo_;
  Processo processi_[2];
};

TEST_F(DueProcessiTest, SimultaneousGoodsReceiptConfirmationsOfOneArticleLogOne) {
  for (int i = 0; i < 2; ++i) {
    Json nota = HttpPost(processi_[i].porta, "/CheckCarico/IDDDT",
                         Json{{"UtenteId", 1}, {"Ditta", "DEMO"}, {"IDDDT", kIdNota}}.dump())
                    .Json();
    ASSERT_EQ(nota["Numero"], kNumeroNota) << nota.dump();
  }
  // Each article once: both processes scan it, then confirm it at one moment.
  for (int j = 1; j <= kArticoliNota; ++j) {
    SCOPED_TRACE(ArticoloNota(j));
    PrimaScansione(0, j);
    PrimaScansione(1, j);
    UnaConfermaUnaRipetizione(SecondeScansioniInsieme(j));
    EXPECT_EQ(RigheOk(j), "1");
  }
  EXPECT_EQ(Q("SELECT COUNT(*) || '/' || COUNT(DISTINCT CODICE) FROM LOGCHECKCARICO WHERE NUMERODDT = '" +
              std::string(kNumeroNota) + "'"),
            std::to_string(kArticoliNota) + "/" + std::to_string(kArticoliNota));
  // Every turn's row went with its turn.
  Database turni = ViaServer(CartellaDitta() + "/" + kTurnsFile);
  EXPECT_EQ(test::QueryText(turni, "SELECT COUNT(*) FROM TURNI"), "0");
}

TEST_F(DueProcessiTest, SimultaneousInventoryCountsThroughBothAddUp) {
  // Sixteen terminals, half on each process, count one article at once: the
  // first count replaces the stock, every other one adds to it.
  constexpr int kTerminali = 16;
  std::vector<std::string> esiti(kTerminali);
  std::atomic<int> pronti{0};
  std::vector<std::thread> terminali;
  for (int i = 0; i < kTerminali; ++i)
    terminali.emplace_back([&, i] {
      const Json body = {{"UtenteId", 1}, {"Ditta", "DEMO"}, {"Codice", "KEPO-1234B"}, {"Quantita", i + 1}};
      ++pronti;
      while (pronti < kTerminali) std::this_thread::yield();
      esiti[i] = HttpPost(processi_[i % 2].porta, "/Inventario/ConfermaQuantita", body.dump()).body;
    });
  for (auto& t : terminali) t.join();
  for (int i = 0; i < kTerminali; ++i) EXPECT_EQ(esiti[i], R"({"Status":"0","Messaggio":""})") << "terminal " << i;
  // 1 + 2 + ... + 16
  EXPECT_EQ(Q("SELECT CAST(QUANTITAPRESENTE AS INTEGER) FROM PROGMAG WHERE CODICE = 'KEPO-1234B' AND IDAPERTURA = 2"),
            "136");
  EXPECT_EQ(Q("SELECT COUNT(*) || ':' || CAST(MAX(QUANTITARILEVATATOTALE) AS INTEGER) FROM LOGINVENTARIO WHERE "
              "CODICEARTICOLO = 'KEPO-1234B'"),
            "16:136");
}

TEST_F(DueProcessiTest, SimultaneousNewDeliveryNotesThroughBothGetDistinctNumbers) {
  constexpr int kNote = 6;
  const std::string prima = Q("SELECT COALESCE(MAX(ID), 0) FROM DDT");
  std::vector<Json> risposte(kNote);
  std::atomic<int> pronti{0};
  std::vector<std::thread> terminali;
  for (int i = 0; i < kNote; ++i)
    terminali.emplace_back([&, i] {
      const Json body = {{"UtenteId", 1}, {"Ditta", "DEMO"}, {"SerDoc", "ORC00002"}};
      ++pronti;
      while (pronti < kNote) std::this_thread::yield();
      risposte[i] = HttpPost(processi_[i % 2].porta, "/FastDDT/InputDoc/CreaDDT", body.dump()).Json();
    });
  for (auto& t : terminali) t.join();
  std::set<int> note;
  for (const Json& r : risposte) {
    ASSERT_EQ(r["Status"], "1") << r.dump();
    note.insert(r["IdDDT"].get<int>());
  }
  EXPECT_EQ(note.size(), static_cast<size_t>(kNote));
  // Stored: one note per reply, all of one line, no number twice.
  EXPECT_EQ(Q("SELECT COUNT(*) || '/' || COUNT(DISTINCT NDOCUMENTO) || '/' || COUNT(DISTINCT LINEA) FROM DDT "
              "WHERE ID > " + prima),
            std::to_string(kNote) + "/" + std::to_string(kNote) + "/1");
}

TEST_F(DueProcessiTest, AProcessKilledHoldingATurnHoldsNoOneUp) {
  // The turn of one confirmation, as the services name it (the database by
  // the name its server gives, the parts as the database compares them); the
  // waits below show that it is the one they ask for.
  const int j = 1;
  const std::string fileTurni = CartellaDitta() + "/" + kTurnsFile;
  std::string chiave;
  {
    Database ditta = ViaServer(demo_->CompanyFile());
    chiave = TurnKey(ditta, {"CARICO", kLineaNota, "2025-04-01", kNumeroNota, ArticoloNota(j)});
  }
  // One confirmation first, so that the turns database exists; its row went
  // with its turn. The confirmation is then undone.
  PrimaScansione(0, j);
  ASSERT_EQ(HttpPost(processi_[0].porta, "/CheckCarico/Barcode", Scansione(j, true).dump()).Json()["StatusC"], "OK");
  ASSERT_TRUE(std::filesystem::exists(fileTurni)) << "no turns database beside the company database";
  Database turni = ViaServer(fileTurni);
  EXPECT_EQ(test::QueryText(turni, "SELECT COUNT(*) FROM TURNI"), "0");
  {
    Database ditta = ViaServer(demo_->CompanyFile());
    test::Exec(ditta, "DELETE FROM LOGCHECKCARICO WHERE CODICE = '" + ArticoloNota(j) + "'");
  }
  ASSERT_EQ(RigheOk(j), "0");

  // Another process takes that turn and holds it.
  test::DetentoreTurno detentore(CORVAN_TURNO_EXE, server_ + ":" + fileTurni, "SYSDBA", password_, chiave, 60);
  ASSERT_TRUE(detentore.Attendi("PRESO")) << detentore.Uscita();

  // Both services confirm the article: each waits for the turn.
  PrimaScansione(0, j);
  PrimaScansione(1, j);
  std::vector<Json> risposte;
  std::thread conferme([&] { risposte = SecondeScansioniInsieme(j); });
  // Seen on the server: the two services' statements waiting on the turn's
  // row (bounded look; the services' own wait is longer than the few tenths
  // of a second this takes).
  int inAttesa = 0;
  for (int giro = 0; giro < 100 && inAttesa < 2; ++giro) {
    std::this_thread::sleep_for(50ms);
    inAttesa = std::stoi(test::QueryText(
        turni, "SELECT COUNT(*) FROM MON$STATEMENTS S JOIN MON$ATTACHMENTS A ON A.MON$ATTACHMENT_ID = "
               "S.MON$ATTACHMENT_ID WHERE S.MON$STATE = 1 AND A.MON$REMOTE_PROCESS CONTAINING 'corvantermsrv' "
               "AND S.MON$SQL_TEXT CONTAINING 'TURNI'"));
  }
  EXPECT_EQ(inAttesa, 2) << "the services did not wait for the turn held by the other process";
  EXPECT_EQ(RigheOk(j), "0");  // nobody went past the turn

  // Killed, not released: the server ends its attachment and with it the turn.
  detentore.Uccidi();
  conferme.join();
  UnaConfermaUnaRipetizione(risposte);
  EXPECT_EQ(RigheOk(j), "1");
}

TEST_F(DueProcessiTest, SimultaneousRetriesWithOneKeyThroughBothBookOnce) {
  // Eight sends of one count with one key, half on each process, at one
  // moment (a terminal whose replies were lost, retrying through the
  // balancer): one count is booked, every reply is its reply.
  constexpr int kInvii = 8;
  const std::string corpo =
      Json{{"UtenteId", 1}, {"Ditta", "DEMO"}, {"Codice", "KEPO-1234B"}, {"Quantita", 5}}.dump();
  std::vector<test::HttpResult> risposte(kInvii);
  std::atomic<int> pronti{0};
  std::vector<std::thread> invii;
  for (int i = 0; i < kInvii; ++i)
    invii.emplace_back([&, i] {
      ++pronti;
      while (pronti < kInvii) std::this_thread::yield();
      risposte[i] = test::HttpPostWithHeaders(processi_[i % 2].porta, "/Inventario/ConfermaQuantita", corpo,
                                              {{"Idempotency-Key", "conta-una-volta"}});
    });
  for (auto& t : invii) t.join();
  int ripetute = 0;
  for (int i = 0; i < kInvii; ++i) {
    EXPECT_EQ(risposte[i].status, 200) << "send " << i << ": " << risposte[i].body;
    EXPECT_EQ(risposte[i].body, R"({"Status":"0","Messaggio":""})") << "send " << i;
    if (risposte[i].Header("Idempotency-Replayed") == "true") ++ripetute;
  }
  EXPECT_EQ(ripetute, kInvii - 1);
  EXPECT_EQ(Q("SELECT COUNT(*) || ':' || CAST(MAX(QUANTITARILEVATATOTALE) AS INTEGER) FROM LOGINVENTARIO WHERE "
              "CODICEARTICOLO = 'KEPO-1234B'"),
            "1:5");
  EXPECT_EQ(Q("SELECT CAST(QUANTITAPRESENTE AS INTEGER) FROM PROGMAG WHERE CODICE = 'KEPO-1234B' AND IDAPERTURA = 2"),
            "5");
}

TEST_F(DueProcessiTest, AKeyWhoseRequestIsStillAtWorkGets409PastTheWait) {
  // The key's turn held by another process, as by a request still at work;
  // the service waits one second for it (its settings are read per request).
  std::ofstream(processi_[0].svc->Folder() / "ParametriCorvanTerm.ini", std::ios::binary | std::ios::app)
      << "AttesaBlocchi=1\r\n";
  const std::string corpo =
      Json{{"UtenteId", 1}, {"Ditta", "DEMO"}, {"Codice", "KEPO-1234B"}, {"Quantita", 5}}.dump();
  const auto Conta = [&] {
    return test::HttpPostWithHeaders(processi_[0].porta, "/Inventario/ConfermaQuantita", corpo,
                                     {{"Idempotency-Key", "ancora-al-lavoro"}});
  };
  // The turns database exists once a first turn was taken through it.
  ASSERT_EQ(Conta().status, 200);
  const std::string conteggi = "SELECT COUNT(*) FROM LOGINVENTARIO WHERE CODICEARTICOLO = 'KEPO-1234B'";
  ASSERT_EQ(Q(conteggi), "1");

  const std::string fileTurni = CartellaDitta() + "/" + kTurnsFile;
  const std::string chiave = IdempotencyTurnKey(1, "/Inventario/ConfermaQuantita", "ancora-al-lavoro");
  test::DetentoreTurno detentore(CORVAN_TURNO_EXE, server_ + ":" + fileTurni, "SYSDBA", password_, chiave, 60);
  ASSERT_TRUE(detentore.Attendi("PRESO")) << detentore.Uscita();
  const test::HttpResult occupata = Conta();
  EXPECT_EQ(occupata.status, 409) << occupata.body;
  EXPECT_NE(occupata.body.find("still in progress"), std::string::npos) << occupata.body;
  EXPECT_EQ(Q(conteggi), "1");

  // Killed, not released: the turn is free and the finished request's reply
  // comes back, still without a second count.
  detentore.Uccidi();
  const test::HttpResult ripetuta = Conta();
  EXPECT_EQ(ripetuta.status, 200);
  EXPECT_EQ(ripetuta.Header("Idempotency-Replayed"), "true");
  EXPECT_EQ(ripetuta.body, R"({"Status":"0","Messaggio":""})");
  EXPECT_EQ(Q(conteggi), "1");
}

}  // namespace
}  // namespace corvan
