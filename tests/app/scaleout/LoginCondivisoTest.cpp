// A terminal the balancer moves to another service process stays logged in:
// two processes on one copy of the demo databases through the test server,
// the login on one, the requests on the other. The pairs meet in COPPIE_LOGIN
// of the turns database beside the user directory, read here through the same
// server.
//
// Skipped where there is no test server (CORVAN_FB_SERVER, set by the test
// command).

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "db/Database.h"
#include "db/turni/TurnDatabase.h"
#include "support/DemoDatabases.h"
#include "support/HttpCall.h"
#include "support/ServiceProcess.h"

namespace corvan {
namespace {

using test::DemoDatabases;
using test::HttpPost;
using test::ServiceProcess;
using namespace std::chrono_literals;

constexpr const char* kLogin = R"({"Utente":"mario","Password":"mario"})";
constexpr const char* kDitte = R"({"UserId":1})";
constexpr const char* kDitteRisposta = R"({"Status":"1","Messaggio":"","Ditte":["DEMO"]})";

class LoginCondivisoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* server = std::getenv("CORVAN_FB_SERVER");
    if (server == nullptr || *server == '\0') GTEST_SKIP() << "no test server: scripts/test.sh starts one";
    server_ = server;
    if (const char* p = std::getenv("CORVAN_FB_PASSWORD"); p != nullptr && *p != '\0') password_ = p;
    demo_ = std::make_unique<DemoDatabases>();
  }

  void TearDown() override {
    for (auto& svc : processi_) {
      if (!svc || !svc->Running()) continue;
      svc->Type("\x1b");
      EXPECT_EQ(svc->WaitForExit(30s), 0) << svc->Output();
    }
  }

  // Processes A (0) and B (1), with `altre` lines of settings.
  void Avvia(const std::string& altre = "") {
    for (auto& svc : processi_) {
      svc = std::make_unique<ServiceProcess>("[CONFIG]\r\nPorta=0\r\nPortaAmministrazione=0\r\nNome Server=" + server_ +
                                             "\r\nPercorsoDatabase=" + demo_->UserDirectoryFile() +
                                             "\r\nPasswordAmministratore=" + password_ + "\r\n" + altre);
      svc->StartOnTerminal();
    }
    for (int i = 0; i < 2; ++i) {
      porte_[i] = processi_[i]->ListeningPort();
      ASSERT_NE(porte_[i], 0) << processi_[i]->Output();
      ASSERT_TRUE(processi_[i]->WaitForOutput("Press ESC")) << processi_[i]->Output();
    }
  }

  test::HttpResult Ditte(int i) const { return HttpPost(porte_[i], "/user/ditte", kDitte); }

  // The turns database beside the user directory, through the server.
  Database Turni() const {
    const auto cartella = std::filesystem::path(demo_->UserDirectoryFile()).parent_path();
    Database db(server_ + ":" + (cartella / kTurnsFile).string());
    db.SetCredentials("SYSDBA", password_);
    db.Attach();
    return db;
  }
  std::string Coppie(const std::string& sql) const {
    Database db = Turni();
    return test::QueryText(db, sql);
  }

  std::string Log(int i) const {
    std::ifstream in(processi_[i]->Folder() / "logs" / "corvantermsrv.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The log is written by a thread of its own: waits for `testo` to reach it.
  bool NelLog(int i, const std::string& testo) const {
    const auto fine = std::chrono::steady_clock::now() + 30s;
    while (Log(i).find(testo) == std::string::npos) {
      if (std::chrono::steady_clock::now() >= fine) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

  std::string server_;
  std::string password_ = "masterkey";
  std::unique_ptr<DemoDatabases> demo_;
  std::unique_ptr<ServiceProcess> processi_[2];
  std::uint16_t porte_[2] = {0, 0};
};

TEST_F(LoginCondivisoTest, APairLoggedInOnAProcessThatDiedIsAcceptedByTheOther) {
  Avvia();
  EXPECT_EQ(Ditte(1).status, 403) << "before any login";
  ASSERT_EQ(HttpPost(porte_[0], "/user/login", kLogin).Json()["Status"], "1");
  EXPECT_EQ(Coppie("SELECT COUNT(*) FROM COPPIE_LOGIN WHERE INDIRIZZO = '127.0.0.1' AND UTENTE = 1"), "1");
  EXPECT_EQ(Coppie("SELECT CASE WHEN ULTIMO_LOGIN > DATEADD(-10 MINUTE TO CURRENT_TIMESTAMP) THEN 1 ELSE 0 END "
                   "FROM COPPIE_LOGIN"),
            "1");

  processi_[0]->Signal(SIGKILL);
  ASSERT_TRUE(processi_[0]->WaitForExit(10s).has_value());
  const test::HttpResult spostata = Ditte(1);
  EXPECT_EQ(spostata.status, 200) << spostata.body;
  EXPECT_EQ(spostata.body, kDitteRisposta);
  EXPECT_EQ(Ditte(1).body, kDitteRisposta) << "kept in B's memory as well";
  // Another terminal, or another user on this one, never logged in.
  EXPECT_EQ(test::HttpPostFrom(porte_[1], "127.0.0.2", "/user/ditte", kDitte).status, 403);
  EXPECT_EQ(HttpPost(porte_[1], "/user/ditte", R"({"UserId":2})").status, 403);
}

TEST_F(LoginCondivisoTest, APairUnusedForTheExpiryIsRefusedByTheOtherUntilANewLoginThere) {
  Avvia();
  ASSERT_EQ(HttpPost(porte_[0], "/user/login", kLogin).Json()["Status"], "1");
  {
    Database db = Turni();
    test::Exec(db, "UPDATE COPPIE_LOGIN SET ULTIMO_USO = DATEADD(-25 HOUR TO CURRENT_TIMESTAMP)");
  }
  EXPECT_EQ(Ditte(1).status, 403) << "last used 25 hours ago, ScadenzaLogin 24";
  EXPECT_EQ(Ditte(0).body, kDitteRisposta) << "A's own memory is not the table";
  // The terminal logs in again, on B, which had no such pair: the pair's row
  // is current again, for A as well.
  ASSERT_EQ(HttpPost(porte_[1], "/user/login", kLogin).Json()["Status"], "1");
  EXPECT_EQ(Coppie("SELECT COUNT(*) FROM COPPIE_LOGIN"), "1") << "the new login replaced the pair's row";
  EXPECT_EQ(Coppie("SELECT CASE WHEN ULTIMO_USO > DATEADD(-10 MINUTE TO CURRENT_TIMESTAMP) THEN 1 ELSE 0 END "
                   "FROM COPPIE_LOGIN"),
            "1");
  EXPECT_EQ(Ditte(1).body, kDitteRisposta) << "after the new login";
}

TEST_F(LoginCondivisoTest, ATurnsDatabaseThatCannotBeReachedLeavesEachProcessWithItsOwnLogins) {
  Avvia("DatabaseTurni=127.0.0.1/" + std::to_string(ServiceProcess::FreePort()) + ":/nessuna/turni.fdb\r\n");
  const test::HttpResult login = HttpPost(porte_[0], "/user/login", kLogin);
  ASSERT_EQ(login.Json()["Status"], "1") << login.body;
  EXPECT_EQ(Ditte(0).body, kDitteRisposta);
  EXPECT_EQ(Ditte(1).status, 403);
  EXPECT_TRUE(NelLog(0, "Login pairs not shared")) << Log(0);
  EXPECT_TRUE(NelLog(1, "Login pairs not shared")) << Log(1);
}

}  // namespace
}  // namespace corvan
