// An inventory count with an "Idempotency-Key" while the turns database, which
// keeps the keys, does not answer at all (its Firebird server frozen with
// SIGSTOP; the company database on another server answers): the request gets
// a bounded answer and books nothing, and after the thaw its retry with the
// same key books once, then replays. The turns database's server is the
// test's own (ServerCongelabile); skipped where the test command runs none.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "api/engine/KeyedRequest.h"
#include "support/DemoDatabases.h"
#include "support/HttpCall.h"
#include "support/ServerCongelabile.h"
#include "support/ServiceProcess.h"

namespace corvan {
namespace {

using namespace std::chrono_literals;
using test::DemoDatabases;
using test::HttpPost;
using test::ServerCongelabile;
using test::ServiceProcess;
using Json = nlohmann::ordered_json;

class ChiaviTurniCongelatiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ServerCongelabile::Disponibile()) GTEST_SKIP() << "no test server: scripts/test.sh starts one";
    const char* password = std::getenv("CORVAN_FB_PASSWORD");
    if (password != nullptr && *password != '\0' && std::string(password) != ServerCongelabile::kPassword)
      GTEST_SKIP() << "the turns database takes the company's credentials: both servers need one password";
    server_ = std::getenv("CORVAN_FB_SERVER");
    turni_ = std::make_unique<ServerCongelabile>();
    const auto cartella = std::filesystem::path(demo_.CompanyFile()).parent_path();
    std::ofstream(cartella / "dati.ini", std::ios::binary)
        << "[CONFIG]\r\nNome Server=" << server_ << "\r\nPercorsoDatabase=" << cartella.string() << "/\r\n";
    fileTurni_ = (cartella / "turni-congelati.fdb").string();
  }
  void TearDown() override {
    svc_.reset();
    turni_.reset();
  }

  void Avvia() {
    svc_ = std::make_unique<ServiceProcess>(
        "[CONFIG]\r\nPorta=0\r\nPortaAmministrazione=0\r\nNome Server=" + server_ + "\r\nPercorsoDatabase=" +
        demo_.UserDirectoryFile() + "\r\nPasswordAmministratore=" + ServerCongelabile::kPassword +
        "\r\nDatabaseTurni=" + turni_->Connessione(fileTurni_) +
        "\r\nDurataMassimaOperazione=2\r\nAttesaBlocchi=1\r\nAttesaConnessione=1\r\n");
    svc_->StartOnTerminal();
    port_ = svc_->ListeningPort();
    ASSERT_NE(port_, 0) << svc_->Output();
    ASSERT_TRUE(svc_->WaitForOutput("Press ESC")) << svc_->Output();
    ASSERT_EQ(HttpPost(port_, "/user/login", R"({"Utente":"mario","Password":"mario"})").Json()["Status"], "1");
  }

  test::HttpResult Conta(const std::string& chiave, int quantita) {
    const Json body = {{"UtenteId", 1}, {"Ditta", "DEMO"}, {"Codice", "ART001"}, {"Quantita", quantita}};
    return test::HttpPostWithHeaders(port_, "/Inventario/ConfermaQuantita", body.dump(), {{kKeyHeader, chiave}});
  }

  std::string Q(const std::string& sql) const {
    Database company(server_ + ":" + demo_.CompanyFile());
    company.SetCredentials("SYSDBA", ServerCongelabile::kPassword);
    company.Attach();
    return test::QueryText(company, sql);
  }
  // The count's log and the movements, through the company's server.
  std::string Righe() const {
    return Q("SELECT (SELECT COUNT(*) FROM LOGINVENTARIO) || ':' || (SELECT COUNT(*) FROM MOVMAG) FROM RDB$DATABASE");
  }
  int Conte() const { return std::stoi(Q("SELECT COUNT(*) FROM LOGINVENTARIO")); }

  DemoDatabases demo_;
  std::string server_;
  std::unique_ptr<ServerCongelabile> turni_;
  std::string fileTurni_;
  std::unique_ptr<ServiceProcess> svc_;
  std::uint16_t port_ = 0;
};

TEST_F(ChiaviTurniCongelatiTest, AKeyedCountIsRefusedWhileTheKeysCannotBeReadAndItsRetryAfterTheThawBooksOnce) {
  Avvia();
  // Kept attachments to the turns database first (and the database made).
  const test::HttpResult prova = Conta("riscaldamento", 1);
  ASSERT_EQ(prova.Json()["Status"], "0") << prova.body << svc_->Output();
  const std::string prima = Righe();
  const int contePrima = Conte();

  turni_->Congela();
  // On the kept attachment, then on a new attach that meets the connect
  // time-out: unavailable both times, nothing done.
  for (int tentativo = 1; tentativo <= 2; ++tentativo) {
    const test::HttpResult congelata = Conta("conta-1", 4);
    EXPECT_EQ(congelata.status, 503) << tentativo << " " << congelata.body;
    EXPECT_NE(congelata.body.find("nothing was done"), std::string::npos) << tentativo << " " << congelata.body;
  }
  EXPECT_EQ(Righe(), prima) << "nothing booked while the keys could not be read";
  turni_->Scongela();

  // The same key once the turns database answers again (a database that
  // could not be opened is tried again after 10 seconds: 503 until then), as
  // a terminal retries. A 503 never keeps a key, so the retry does the work,
  // once.
  test::HttpResult ripresa = Conta("conta-1", 4);
  const auto fine = std::chrono::steady_clock::now() + 120s;
  while (ripresa.status == 503 && std::chrono::steady_clock::now() < fine) {
    EXPECT_EQ(Righe(), prima) << ripresa.body;
    std::this_thread::sleep_for(500ms);
    ripresa = Conta("conta-1", 4);
  }
  ASSERT_EQ(ripresa.status, 200) << ripresa.body;
  EXPECT_EQ(ripresa.Json()["Status"], "0") << ripresa.body;
  EXPECT_TRUE(ripresa.Header(kReplayedHeader).empty());
  const std::string dopo = Righe();
  EXPECT_EQ(Conte(), contePrima + 1) << "one count for the request and all its retries";

  const test::HttpResult ancora = Conta("conta-1", 4);
  EXPECT_EQ(ancora.Header(kReplayedHeader), "true");
  EXPECT_EQ(ancora.body, ripresa.body);
  EXPECT_EQ(Righe(), dopo) << "the replay booked nothing";

  svc_->Type("\x1b");
  EXPECT_EQ(svc_->WaitForExit(30s), 0) << svc_->Output();
}

}  // namespace
}  // namespace corvan
