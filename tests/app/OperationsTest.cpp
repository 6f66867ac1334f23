// The administration listener of the real executable over a copy of the demo
// databases: health both ways, metrics read by a strict exposition-format
// reader after a known sequence of terminal requests, the access log and the
// request id shared by the reply, the access-log line and the error lines,
// switching metrics and the access log off, and basic authentication when the
// listener is not on loopback.

#include <gtest/gtest.h>

#include <Poco/Net/HTTPBasicCredentials.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/StreamCopier.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/admin/StatusPassword.h"
#include "support/DemoDatabases.h"
#include "support/HttpCall.h"
#include "support/Prometheus.h"
#include "support/ServiceProcess.h"

namespace corvan {
namespace {

using test::DemoDatabases;
using test::Esposizione;
using test::ServiceProcess;
using Json = nlohmann::json;
using namespace std::chrono_literals;

struct Risposta {
  int status = 0;
  std::string corpo;
  std::string tipo;
  std::string idRichiesta;  // X-Request-Id
  std::string autentica;    // WWW-Authenticate
};

Risposta Chiama(std::uint16_t porta, const std::string& metodo, const std::string& percorso,
                const std::string& corpo = {}, const std::string& tipo = "application/json",
                const std::string& password = {}) {
  Poco::Net::HTTPClientSession sessione("127.0.0.1", porta);
  sessione.setTimeout(Poco::Timespan(30, 0));
  Poco::Net::HTTPRequest richiesta(metodo, percorso, Poco::Net::HTTPMessage::HTTP_1_1);
  richiesta.set("Accept", "application/json");
  if (!password.empty()) Poco::Net::HTTPBasicCredentials("stato", password).authenticate(richiesta);
  if (metodo == "POST") {
    richiesta.setContentType(tipo);
    richiesta.setContentLength(static_cast<std::streamsize>(corpo.size()));
  }
  sessione.sendRequest(richiesta) << corpo;
  Poco::Net::HTTPResponse risposta;
  Risposta r;
  Poco::StreamCopier::copyToString(sessione.receiveResponse(risposta), r.corpo);
  r.status = risposta.getStatus();
  r.tipo = risposta.getContentType();
  r.idRichiesta = risposta.get("X-Request-Id", "");
  r.autentica = risposta.get("WWW-Authenticate", "");
  return r;
}

std::string LeggiFile(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream testo;
  testo << in.rdbuf();
  return testo.str();
}

// The file's lines that contain `cerca`, once at least one does: the logs are
// written in batches, a fraction of a second after the request.
std::vector<std::string> RigheCon(const std::filesystem::path& file, const std::string& cerca) {
  std::vector<std::string> righe;
  for (int tentativo = 0; tentativo < 100 && righe.empty(); ++tentativo) {
    if (tentativo) std::this_thread::sleep_for(100ms);
    std::istringstream in(LeggiFile(file));
    for (std::string riga; std::getline(in, riga);)
      if (riga.find(cerca) != std::string::npos) righe.push_back(riga);
  }
  return righe;
}

class OperationsTest : public ::testing::Test {
 protected:
  void Avvia(const std::string& altre = {}) {
    // Both ports any free ones, read from what the service prints.
    svc_ = std::make_unique<ServiceProcess>("[CONFIG]\r\nPorta=0\r\nPercorsoDatabase=" + demo_.UserDirectoryFile() +
                                            "\r\nPortaAmministrazione=auto\r\n" + altre);
    svc_->StartOnTerminal();
    ASSERT_TRUE(svc_->WaitForOutput("Press ESC")) << svc_->Output();
    porta_ = svc_->ListeningPort(std::chrono::milliseconds(0));
    portaAdmin_ = svc_->AdminPort(std::chrono::milliseconds(0));  // 0 when it stayed off
    ASSERT_NE(porta_, 0) << svc_->Output();
  }
  void TearDown() override {
    if (!svc_) return;
    svc_->Type("\x1b");
    EXPECT_EQ(svc_->WaitForExit(), 0);
  }
  Risposta Terminale(const std::string& percorso, const Json& corpo, const std::string& tipo = "application/json") {
    return Chiama(porta_, "POST", percorso, corpo.dump(), tipo);
  }
  Risposta Admin(const std::string& percorso, const std::string& password = {}) {
    return Chiama(portaAdmin_, "GET", percorso, {}, {}, password);
  }
  std::filesystem::path Log(const char* nome) const { return svc_->Folder() / "logs" / nome; }

  DemoDatabases demo_;
  std::uint16_t porta_ = 0, portaAdmin_ = 0;
  std::unique_ptr<ServiceProcess> svc_;
};

TEST_F(OperationsTest, HealthAnswersReadyWhileTheUserDirectoryIsThereAndNotReadyWhenItIsGone) {
  Avvia();
  Risposta vivo = Admin("/salute/vivo");
  EXPECT_EQ(vivo.status, 200);
  EXPECT_EQ(vivo.tipo, "application/json;charset=utf-8");
  EXPECT_EQ(Json::parse(vivo.corpo)["stato"], "vivo");

  Risposta pronto = Admin("/salute/pronto");
  EXPECT_EQ(pronto.status, 200) << pronto.corpo;
  EXPECT_EQ(Json::parse(pronto.corpo)["stato"], "pronto");

  const std::filesystem::path directory = demo_.UserDirectoryFile();
  std::filesystem::rename(directory, directory.string() + ".via");
  Risposta nonPronto = Admin("/salute/pronto");
  EXPECT_EQ(nonPronto.status, 503);
  const Json corpo = Json::parse(nonPronto.corpo);
  EXPECT_EQ(corpo["stato"], "non pronto");
  const std::string motivo = corpo["motivo"];
  EXPECT_NE(motivo.find("The user directory cannot be read"), std::string::npos) << motivo;
  EXPECT_EQ(motivo.find("plumbwise"), std::string::npos) << motivo;
  // The probe is strict: nothing was created where the directory was.
  EXPECT_FALSE(std::filesystem::exists(directory));
  EXPECT_EQ(Admin("/salute/vivo").status, 200);

  std::filesystem::rename(directory.string() + ".via", directory);
  EXPECT_EQ(Admin("/salute/pronto").status, 200);
}

TEST_F(OperationsTest, MetricsCountWhatAKnownSequenceOfRequestsDid) {
  Avvia();
  EXPECT_EQ(Terminale("/user/login", {{"Utente", "mario"}, {"Password", "mario"}}).status, 200);
  EXPECT_EQ(Terminale("/user/login", {{"Utente", "mario"}, {"Password", "sbagliata"}}).status, 200);
  EXPECT_EQ(Terminale("/user/login", {{"Utente", "mario"}, {"Password", "sbagliata"}}).status, 200);
  EXPECT_EQ(test::HttpGet(porta_, "/connessione/TestConnessioneCorvanLink").status, 200);
  EXPECT_EQ(Terminale("/percorso/\"inventato\"{x}", Json::object()).status, 404);
  EXPECT_EQ(Terminale("/FastDDT/InputDoc", {{"UtenteId", 2}, {"Ditta", "DEMO"}}).status, 403);

  Risposta metriche = Admin("/metrics");
  ASSERT_EQ(metriche.status, 200);
  EXPECT_EQ(metriche.tipo, "text/plain; version=0.0.4; charset=utf-8");
  Esposizione e;
  ASSERT_NO_THROW(e = Esposizione::Leggi(metriche.corpo)) << metriche.corpo;

  struct Caso {
    const char* nome;
    std::map<std::string, std::string> etichette;
    double atteso;
  };
  const Caso casi[] = {
      {"corvan_http_requests_total", {{"route", "/user/login"}, {"code", "200"}}, 3},
      {"corvan_http_requests_total", {{"route", "/connessione/TestConnessioneCorvanLink"}, {"code", "200"}}, 1},
      {"corvan_http_requests_total", {{"route", "none"}, {"code", "404"}}, 1},
      {"corvan_http_requests_total", {{"route", "/FastDDT/InputDoc"}, {"code", "403"}}, 1},
      {"corvan_http_reply_status_total", {{"route", "/user/login"}, {"status", "1"}}, 1},
      {"corvan_http_reply_status_total", {{"route", "/user/login"}, {"status", "0"}}, 2},
      {"corvan_http_reply_status_total", {{"route", "/connessione/TestConnessioneCorvanLink"}, {"status", "none"}}, 1},
      {"corvan_http_request_duration_seconds_count", {{"route", "/user/login"}}, 3},
      {"corvan_http_request_duration_seconds_bucket", {{"route", "/user/login"}, {"le", "+Inf"}}, 3},
      {"corvan_logins_total", {{"result", "succeeded"}}, 1},
      {"corvan_logins_total", {{"result", "failed"}}, 2},
      {"corvan_logins_total", {{"result", "throttled"}}, 0},
      {"corvan_http_requests_in_flight", {}, 0},
      {"corvan_http_bodies_refused_total", {{"bound", "size"}}, 0},
      {"corvan_log_lines_lost_total", {}, 0},
  };
  for (const Caso& c : casi) {
    auto v = e.Valore(c.nome, c.etichette);
    ASSERT_TRUE(v.has_value()) << c.nome;
    EXPECT_EQ(*v, c.atteso) << c.nome;
  }
  // Six requests, each counted once.
  EXPECT_EQ(e.Somma("corvan_http_requests_total"), 6);
  // The logins attached the user directory.
  EXPECT_GE(*e.Valore("corvan_db_attach_duration_seconds_count"), 3);
  EXPECT_EQ(e.Tipo("corvan_http_request_duration_seconds"), "histogram");
  EXPECT_EQ(e.Tipo("corvan_http_requests_total"), "counter");
  for (const char* processo : {"process_resident_memory_bytes", "process_threads", "process_open_fds",
                               "corvan_uptime_seconds", "process_start_time_seconds"})
    EXPECT_GT(e.Valore(processo).value_or(0), 0) << processo;
  // The path that matched no route is in no label.
  EXPECT_EQ(metriche.corpo.find("inventato"), std::string::npos);
}

// Each result of corvan_logins_total, read after the login that makes it: a
// valid login, a wrong password, and a login the throttle holds back (wrong
// passwords of one name from this address until one is refused; the back-off
// doubles with each failure, so a refusal comes however slowly they go).
TEST_F(OperationsTest, EachLoginResultIsCountedAfterTheLoginThatMakesIt) {
  Avvia();
  struct Conti {
    double succeeded, failed, throttled;
  };
  auto conti = [&](const char* dopo) {
    Risposta metriche = Admin("/metrics");
    EXPECT_EQ(metriche.status, 200) << dopo;
    const Esposizione e = Esposizione::Leggi(metriche.corpo);
    Conti c{};
    for (auto [risultato, valore] : {std::pair{"succeeded", &c.succeeded}, std::pair{"failed", &c.failed},
                                     std::pair{"throttled", &c.throttled}}) {
      auto v = e.Valore("corvan_logins_total", {{"result", risultato}});
      EXPECT_TRUE(v.has_value()) << dopo << ": " << risultato;
      *valore = v.value_or(-1);
    }
    return c;
  };
  auto login = [&](const char* password) {
    Risposta r = Terminale("/user/login", {{"Utente", "lucia"}, {"Password", password}});
    EXPECT_EQ(r.status, 200) << r.corpo;
    return Json::parse(r.corpo);
  };

  Conti c = conti("before any login");
  EXPECT_EQ(c.succeeded + c.failed + c.throttled, 0);

  ASSERT_EQ(login("lucia")["Status"], "1");
  c = conti("after a valid login");
  EXPECT_EQ(c.succeeded, 1);
  EXPECT_EQ(c.failed, 0);
  EXPECT_EQ(c.throttled, 0);

  ASSERT_EQ(login("sbagliata")["Status"], "0");
  c = conti("after a wrong password");
  EXPECT_EQ(c.succeeded, 1);
  EXPECT_EQ(c.failed, 1);
  EXPECT_EQ(c.throttled, 0);

  int falliti = 1;
  for (;;) {
    ASSERT_LT(falliti, 20) << "no login was held back";
    const Json r = login("sbagliata");
    ASSERT_EQ(r["Status"], "0");
    if (r["Messaggio"].get<std::string>().rfind("Troppi tentativi di accesso", 0) == 0) break;
    ++falliti;
  }
  c = conti("after a login held back");
  EXPECT_EQ(c.succeeded, 1);
  // The login held back is counted as failed too (its reply is Status "0").
  EXPECT_EQ(c.failed, falliti + 1);
  EXPECT_EQ(c.throttled, 1);
}

TEST_F(OperationsTest, AccessLogLineAndErrorLinesRepeatTheRequestIdOfTheReply) {
  Avvia();
  ASSERT_EQ(Terminale("/user/login", {{"Utente", "mario"}, {"Password", "mario"}}).status, 200);
  Risposta sbagliata = Terminale("/user/login", {{"Utente", "mario"}, {"Password", "Segreta#4711"}});
  // Reaches the action, whose body binding fails: HTTP 500 and an error line.
  Risposta fallita = Terminale("/FastDDT/InputDoc", {{"UtenteId", 1}, {"Ditta", "DEMO"}}, "text/plain");
  ASSERT_EQ(fallita.status, 500);
  ASSERT_EQ(fallita.idRichiesta.size(), 16u);
  EXPECT_NE(fallita.idRichiesta, sbagliata.idRichiesta);

  const auto accessi = RigheCon(Log("accessi.log"), "id=" + fallita.idRichiesta);
  ASSERT_EQ(accessi.size(), 1u);
  EXPECT_NE(accessi[0].find("addr=127.0.0.1 route=/FastDDT/InputDoc http=500 status=none ms="), std::string::npos)
      << accessi[0];

  const auto errori = RigheCon(Log("corvantermsrv.log"), "[id " + fallita.idRichiesta + "]");
  ASSERT_FALSE(errori.empty());
  bool rigaErrore = false;
  for (const auto& r : errori)
    if (r.find("[Error]") != std::string::npos && r.find("Body ContentType") != std::string::npos) rigaErrore = true;
  EXPECT_TRUE(rigaErrore) << errori[0];

  const auto login = RigheCon(Log("accessi.log"), "id=" + sbagliata.idRichiesta);
  ASSERT_EQ(login.size(), 1u);
  EXPECT_NE(login[0].find("route=/user/login http=200 status=0"), std::string::npos) << login[0];
  // One line per request, and neither log holds the password.
  EXPECT_EQ(RigheCon(Log("accessi.log"), "route=").size(), 3u);
  EXPECT_EQ(LeggiFile(Log("accessi.log")).find("Segreta#4711"), std::string::npos);
  EXPECT_EQ(LeggiFile(Log("corvantermsrv.log")).find("Segreta#4711"), std::string::npos);
}

TEST_F(OperationsTest, MetricsAndAccessLogSwitchedOff) {
  Avvia("Metriche=0\r\nLogAccessi=0\r\n");
  Risposta r = Terminale("/user/login", {{"Utente", "mario"}, {"Password", "mario"}});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.idRichiesta.size(), 16u);
  EXPECT_EQ(Admin("/metrics").status, 404);
  EXPECT_EQ(Admin("/salute/vivo").status, 200);
  // The service log is written (its start line) while the access log is not.
  EXPECT_FALSE(RigheCon(Log("corvantermsrv.log"), "Server started").empty());
  EXPECT_FALSE(std::filesystem::exists(Log("accessi.log")));
}

// The executable's own "--hash-password", fed on standard input.
std::string HashDaComando(const std::string& password) {
  const std::string comando = "printf '%s\\n' '" + password + "' | '" CORVAN_SERVER_EXE "' --hash-password";
  std::FILE* p = popen(comando.c_str(), "r");
  std::string out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
  EXPECT_EQ(pclose(p), 0);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST_F(OperationsTest, BeyondLoopbackEveryRequestNeedsThePasswordAndFailedTriesAreThrottled) {
  const std::string hash = HashDaComando("Stato-2025");
  EXPECT_EQ(hash.rfind("pbkdf2-sha256$600000$", 0), 0u) << hash;
  ASSERT_TRUE(VerifyStatusPassword("Stato-2025", hash)) << hash;
  Avvia("IndirizzoAmministrazione=0.0.0.0\r\nPasswordStato=" + hash + "\r\n");

  Risposta senza = Admin("/salute/vivo");
  EXPECT_EQ(senza.status, 401);
  EXPECT_NE(senza.autentica.find("Basic"), std::string::npos);
  EXPECT_EQ(Admin("/metrics", "Stato-2025").status, 200);
  EXPECT_EQ(Admin("/", "Stato-2025").status, 200);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Admin("/salute/vivo", "sbagliata" + std::to_string(i)).status, 401) << i;
  // The address now waits before its next try, whatever password it brings.
  EXPECT_EQ(Admin("/salute/vivo", "ancora-sbagliata").status, 429);

  // The password that worked before still works (it was verified already).
  Risposta metriche = Admin("/metrics", "Stato-2025");
  ASSERT_EQ(metriche.status, 200);
  Esposizione e = Esposizione::Leggi(metriche.corpo);
  EXPECT_EQ(e.Valore("corvan_admin_auth_failures_total", {{"reason", "wrong"}}), 5);
  EXPECT_EQ(e.Valore("corvan_admin_auth_failures_total", {{"reason", "throttled"}}), 1);
  EXPECT_EQ(LeggiFile(Log("corvantermsrv.log")).find("Stato-2025"), std::string::npos);
}

TEST_F(OperationsTest, BeyondLoopbackWithoutPasswordTheListenerStaysOffAndTheTerminalsAreServed) {
  Avvia("IndirizzoAmministrazione=0.0.0.0\r\n");
  EXPECT_EQ(test::HttpGet(porta_, "/connessione/TestConnessioneCorvanLink").status, 200);
  EXPECT_THROW(Admin("/salute/vivo"), Poco::Exception);
  const auto righe = RigheCon(Log("corvantermsrv.log"), "Administration listener not started");
  ASSERT_EQ(righe.size(), 1u);
  EXPECT_NE(righe[0].find("needs PasswordStato"), std::string::npos) << righe[0];
}

// Tries that arrive together are taken one at a time, so the throttle has
// counted each failure before it judges the next: five wrong passwords are
// checked, the others wait. The hash has the count of the hashes made before
// today's, which the listener still verifies.
TEST_F(OperationsTest, WrongPasswordsSentTogetherAreThrottledAfterFive) {
  const std::string hash = HashStatusPassword("Stato-2025", 100000);
  Avvia("IndirizzoAmministrazione=0.0.0.0\r\nPasswordStato=" + hash + "\r\n");
  constexpr int kTentativi = 8;
  std::vector<int> stati(kTentativi);
  std::vector<std::thread> tentativi;
  for (int i = 0; i < kTentativi; ++i)
    tentativi.emplace_back([&, i] { stati[i] = Admin("/salute/vivo", "sbagliata" + std::to_string(i)).status; });
  for (auto& t : tentativi) t.join();
  EXPECT_EQ(std::count(stati.begin(), stati.end(), 401), 5);
  EXPECT_EQ(std::count(stati.begin(), stati.end(), 429), kTentativi - 5);
  // The right password waits too, until the address's wait is over.
  EXPECT_EQ(Admin("/salute/vivo", "Stato-2025").status, 429);
}

TEST_F(OperationsTest, AHashAskingForTooManyIterationsLeavesTheListenerOff) {
  const std::string hash = HashStatusPassword("Stato-2025", 1000);
  Avvia("IndirizzoAmministrazione=0.0.0.0\r\nPasswordStato=pbkdf2-sha256$50000000" + hash.substr(hash.find('$', 14)) +
        "\r\n");
  EXPECT_EQ(test::HttpGet(porta_, "/connessione/TestConnessioneCorvanLink").status, 200);
  EXPECT_THROW(Admin("/salute/vivo"), Poco::Exception);
  const auto righe = RigheCon(Log("corvantermsrv.log"), "Administration listener not started");
  ASSERT_EQ(righe.size(), 1u);
  EXPECT_NE(righe[0].find("PasswordStato asks for more than 2000000 iterations"), std::string::npos) << righe[0];
}

}  // namespace
}  // namespace corvan
