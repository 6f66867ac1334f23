// The real executable while the Firebird server that holds its databases does
// not answer at all (frozen with SIGSTOP: connections open, nothing answered).
// Inventory counts sent meanwhile are answered with the deadline's failure and
// none of them is committed once the server answers again; a stop ends the
// process with 0, by ESC and by SIGTERM, with a count stuck in the database and
// kept attachments idle. The server is the test's own (ServerCongelabile);
// skipped where the test command runs none.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "db/OperationDeadline.h"
#include "support/DemoDatabases.h"
#include "support/HttpCall.h"
#include "support/Prometheus.h"
#include "support/ServerCongelabile.h"
#include "support/ServiceProcess.h"

namespace corvan {
namespace {

using namespace std::chrono_literals;
using test::DemoDatabases;
using test::HttpPost;
using test::QueryText;
using test::ServerCongelabile;
using test::ServiceProcess;
using Json = nlohmann::ordered_json;

// Hang detectors, not speed targets.
constexpr auto kAttesaUscita = 30s;

const char* const kArticoli[] = {"ART001", "ART002", "ART004", "KEPO-1234B"};

class ServerCongelatoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ServerCongelabile::Disponibile()) GTEST_SKIP() << "no test server: scripts/test.sh starts one";
    server_ = std::make_unique<ServerCongelabile>();
    // Both databases only through the server: the directory by server and
    // path, the company through the "dati.ini" beside its file.
    const auto companyFolder = std::filesystem::path(demo_.CompanyFile()).parent_path();
    std::ofstream(companyFolder / "dati.ini", std::ios::binary)
        << "[CONFIG]\r\nNome Server=" << server_->Nome() << "\r\nPercorsoDatabase=" << companyFolder.string()
        << "/\r\n";
  }
  void TearDown() override {
    svc_.reset();
    server_.reset();
  }

  // `extra`: more [CONFIG] lines.
  void Avvia(bool console, const std::string& extra) {
    // Both any free port, read from what the service prints.
    svc_ = std::make_unique<ServiceProcess>("[CONFIG]\r\nPorta=0\r\nPortaAmministrazione=auto\r\nNome Server=" +
                                            server_->Nome() + "\r\nPercorsoDatabase=" + demo_.UserDirectoryFile() +
                                            "\r\n" + extra);
    if (console)
      svc_->StartOnTerminal();
    else
      svc_->StartWithoutTerminal({"--servizio"});
    port_ = svc_->ListeningPort();
    ASSERT_NE(port_, 0) << svc_->Output();
    admin_ = svc_->AdminPort();
    ASSERT_NE(admin_, 0) << svc_->Output();
    ASSERT_TRUE(svc_->WaitForOutput(console ? "Press ESC" : "Server started on port")) << svc_->Output();
    ASSERT_EQ(HttpPost(port_, "/user/login", R"({"Utente":"mario","Password":"mario"})").Json()["Status"], "1");
  }

  test::HttpResult Conta(const char* articolo, int quantita) {
    const Json body = {{"UtenteId", 1}, {"Ditta", "DEMO"}, {"Codice", articolo}, {"Quantita", quantita}};
    return test::HttpPostOrDropped(port_, "/Inventario/ConfermaQuantita", body.dump());
  }

  // Two counts, after which each database's attachment is kept (the first
  // count of a process makes the turns database, whose missing file makes
  // that request's attachments not kept).
  void Riscalda() {
    for (const char* articolo : {"ART001", "ART002"}) ASSERT_EQ(Conta(articolo, 5).Json()["Status"], "0") << articolo;
  }

  // One count of each article at once; the replies in that order.
  std::vector<test::HttpResult> ContaTutti(int quantita) {
    std::vector<test::HttpResult> esiti(std::size(kArticoli));
    std::vector<std::thread> terminali;
    for (std::size_t i = 0; i < std::size(kArticoli); ++i)
      terminali.emplace_back([&, i] { esiti[i] = Conta(kArticoli[i], quantita); });
    for (auto& t : terminali) t.join();
    return esiti;
  }

  // Rows of the count's log and of the movements, through the server.
  std::string Righe() const {
    Database company = server_->Apri(demo_.CompanyFile());
    return QueryText(company, "SELECT (SELECT COUNT(*) FROM LOGINVENTARIO) || ':' || (SELECT COUNT(*) FROM MOVMAG) "
                              "FROM RDB$DATABASE");
  }

  double InCorso() {
    return test::Esposizione::Leggi(test::HttpGet(admin_, "/metrics").body)
        .Valore("corvan_http_requests_in_flight")
        .value_or(-1);
  }

  std::string Log() const {
    std::ifstream in(svc_->Folder() / "logs" / "corvantermsrv.log");
    std::stringstream testo;
    testo << in.rdbuf();
    return testo.str();
  }

  DemoDatabases demo_;
  std::unique_ptr<ServerCongelabile> server_;
  std::unique_ptr<ServiceProcess> svc_;
  std::uint16_t port_ = 0;
  std::uint16_t admin_ = 0;
};

TEST_F(ServerCongelatoTest, CountsAnswerTheDeadlineFailureNothingCommitsAfterwardsAndEscStillEnds) {
  Avvia(true, "DurataMassimaOperazione=2\r\nAttesaBlocchi=1\r\nAttesaConnessione=1\r\n");
  Riscalda();
  const std::string prima = Righe();

  server_->Congela();
  // On the kept attachments, which would wait for the server without end.
  std::string annullata(OperationDeadline::kAnnullata);
  annullata.replace(annullata.find("%d"), 2, "2");
  const auto sulleTenute = Conta("ART004", 9);
  EXPECT_EQ(sulleTenute.status, 200);
  EXPECT_EQ(sulleTenute.Json()["Status"], "-1") << sulleTenute.body;
  EXPECT_NE(sulleTenute.Json().value("Messaggio", "").find(annullata), std::string::npos) << sulleTenute.body;
  // Those went; new attaches meet the connect time-out instead. A failure
  // either way.
  const auto esiti = ContaTutti(9);
  for (std::size_t i = 0; i < esiti.size(); ++i) {
    EXPECT_EQ(esiti[i].status, 200) << kArticoli[i];
    EXPECT_EQ(esiti[i].Json()["Status"], "-1") << kArticoli[i] << " " << esiti[i].body;
  }
  server_->Scongela();
  // Nothing of the cancelled counts reached the database, then or later.
  EXPECT_EQ(Righe(), prima);
  // Served again on fresh attachments, without a restart.
  for (const auto& esito : ContaTutti(3)) EXPECT_EQ(esito.Json()["Status"], "0") << esito.body;

  // The stop with the server frozen and the attachments of those counts kept.
  server_->Congela();
  svc_->Type("\x1b");
  EXPECT_EQ(svc_->WaitForExit(kAttesaUscita), 0) << svc_->Output();
}

struct StopCase {
  const char* name;
  bool console;  // stopped by ESC on a terminal; otherwise "--servizio" and SIGTERM
};
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StopServerCongelatoTest : public ServerCongelatoTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopServerCongelatoTest, EndsWithZeroWithACountStuckInTheDatabase) {
  const StopCase& c = GetParam();
  // The default deadline, longer than the stop's grace time: the stop is what
  // must end the stuck count.
  Avvia(c.console, "");
  Riscalda();
  const std::string prima = Righe();

  server_->Congela();
  test::HttpResult bloccata;
  std::thread terminale([&] { bloccata = Conta("ART002", 9); });
  bool inCorso = false;
  for (int i = 0; i < 500 && !inCorso; ++i) {
    inCorso = InCorso() == 1;
    if (!inCorso) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(inCorso) << "the count is in flight when the stop begins";

  if (c.console)
    svc_->Type("\x1b");
  else
    svc_->Signal(SIGTERM);
  EXPECT_EQ(svc_->WaitForExit(kAttesaUscita), 0) << svc_->Output();
  terminale.join();
  // Dropped, or answered with its failure: never a success.
  EXPECT_TRUE(bloccata.status == 0 || bloccata.Json()["Status"] == "-1") << bloccata.status << " " << bloccata.body;
  EXPECT_NE(Log().find("Stopping: 1 requests still running"), std::string::npos) << Log();

  server_->Scongela();
  EXPECT_EQ(Righe(), prima);
}

INSTANTIATE_TEST_SUITE_P(Cases, StopServerCongelatoTest,
                         ::testing::Values(StopCase{"EscOnAConsole", true}, StopCase{"SigtermAsAService", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvan
