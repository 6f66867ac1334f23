// The Firebird server stopped while terminals work, then started again: every
// request is answered meanwhile (none hangs), and the service serves again
// afterwards without being restarted itself. The test runs a server of its own
// (scripts/firebird-server.sh with a state folder and port of its own), so the
// server the other tests use is never stopped; it is skipped where that script
// has no server to run (no CORVAN_FB_SERVER from the test command).

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "support/DemoDatabases.h"
#include "support/HttpCall.h"
#include "support/ServiceProcess.h"
#include "support/TestDatabaseFolder.h"

namespace corvan {
namespace {

using test::DemoDatabases;
using test::HttpPost;
using test::ServiceProcess;
using Json = nlohmann::ordered_json;

class RiavvioServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* s = std::getenv("CORVAN_FB_SERVER"); s == nullptr || *s == '\0')
      GTEST_SKIP() << "no test server: scripts/test.sh starts one";
    fbPort_ = ServiceProcess::FreePort();
    ASSERT_EQ(Server("start"), 0);
  }
  void TearDown() override {
    if (fbPort_ != 0) Server("stop");
  }

  int Server(const std::string& verb) {
    const std::string command = "CORVAN_FB_STATE='" + state_.Path().string() + "' CORVAN_FB_PORT=" +
                                std::to_string(fbPort_) + " '" + CORVAN_SOURCE_DIR +
                                "/scripts/firebird-server.sh' " + verb + " >/dev/null 2>&1";
    return std::system(command.c_str());
  }
  std::string ServerName() const { return "localhost/" + std::to_string(fbPort_); }

  test::TestDatabaseFolder state_;
  std::uint16_t fbPort_ = 0;
};

TEST_F(RiavvioServerTest, EveryRequestAnsweredAndServingAgainAfterTheRestart) {
  DemoDatabases demo;
  // Both databases reached only through the server: the directory by server
  // and path, the company through the "dati.ini" beside its file.
  const auto companyFolder = std::filesystem::path(demo.CompanyFile()).parent_path();
  std::ofstream(companyFolder / "dati.ini", std::ios::binary)
      << "[CONFIG]\r\nNome Server=" << ServerName() << "\r\nPercorsoDatabase=" << companyFolder.string() << "/\r\n";
  ServiceProcess svc("[CONFIG]\r\nPorta=0\r\nNome Server=" + ServerName() + "\r\nPercorsoDatabase=" +
                     demo.UserDirectoryFile() + "\r\nAttesaConnessione=3\r\n");
  svc.StartOnTerminal();
  const std::uint16_t port = svc.ListeningPort();
  ASSERT_NE(port, 0) << svc.Output();
  ASSERT_TRUE(svc.WaitForOutput("Press ESC")) << svc.Output();

  const std::string assegna = R"({"UtenteId":1,"Ditta":"DEMO","Articolo":"ART002","Ubicazione":"R1","Aggiungi":true})";
  ASSERT_EQ(HttpPost(port, "/user/login", R"({"Utente":"mario","Password":"mario"})").Json()["Status"], "1");
  auto prima = HttpPost(port, "/PosizArticoli/AssegnaUbicazione", assegna);
  ASSERT_EQ(prima.status, 200) << prima.reason;
  EXPECT_EQ(prima.Json()["Status"], "1") << prima.body;

  ASSERT_EQ(Server("stop"), 0);
  for (const char* path : {"/PosizArticoli/AssegnaUbicazione", "/user/settaDitta", "/user/ditte"}) {
    const std::string body = std::string(path) == "/user/ditte" ? R"({"UserId":1})" : assegna;
    auto durante = HttpPost(port, path, body);
    // Answered, with the failure and Firebird's reason, never a success.
    EXPECT_EQ(durante.status, 500) << path << " " << durante.reason;
    EXPECT_NE(durante.reason.find("network request"), std::string::npos) << path << " " << durante.reason;
  }

  ASSERT_EQ(Server("start"), 0);
  auto dopo = HttpPost(port, "/PosizArticoli/AssegnaUbicazione",
                       R"({"UtenteId":1,"Ditta":"DEMO","Articolo":"ART002","Ubicazione":"R2","Aggiungi":true})");
  ASSERT_EQ(dopo.status, 200) << dopo.reason;
  EXPECT_EQ(dopo.Json()["Status"], "1") << dopo.body;
  svc.Type("\x1b");
  EXPECT_EQ(svc.WaitForExit(std::chrono::seconds(30)), 0);
}

}  // namespace
}  // namespace corvan
