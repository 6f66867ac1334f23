// The administration listener on the web layer's transport, and the stop of
// the terminals' listener while a body arrives, against the real executable
// with raw sockets: clients that trickle their bytes hold no thread, so the
// health checks answer while they wait; GET and HEAD with the standard reason
// phrases; a foreign Host on loopback refused; a request caught by the stop
// with its body half sent answered 503 and never run.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/DemoDatabases.h"
#include "support/HttpCall.h"
#include "support/RawClient.h"
#include "support/ServiceProcess.h"

namespace corvan {
namespace {

using test::DemoDatabases;
using test::RawClient;
using test::RawReply;
using test::ServiceProcess;

// Starts the service afresh for each test, on demo databases of its own, and talks to it over raw
// sockets. SetUp waits for the console prompt before it asks for the two ports, since the tests
// can connect only once both listeners are known. Most tests send their requests to the
// administration port through Admin; the last one uses the terminals' port and stops the process
// itself. TearDown therefore types ESC only while the process still runs, and then also expects
// exit code zero.
class AmministrazioneTrasportoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // No port number is fixed here; the tests use what ListeningPort and AdminPort report, so
    // nothing may assume a particular one.
    svc_ = std::make_unique<ServiceProcess>("[CONFIG]\r\nPorta=0\r\nPortaAmministrazione=auto\r\nPercorsoDatabase=" +
                                            demo_.UserDirectoryFile() + "\r\n");
    svc_->StartOnTerminal();
    ASSERT_TRUE(svc_->WaitForOutput("Press ESC")) << svc_->Output();
    // The zero waits mean both ports must already be known once the prompt has been seen; 0 fails
    // the set-up.
    porta_ = svc_->ListeningPort(std::chrono::milliseconds(0));
    admin_ = svc_->AdminPort(std::chrono::milliseconds(0));
    ASSERT_NE(porta_, 0) << svc_->Output();
    ASSERT_NE(admin_, 0) << svc_->Output();
  }
  void TearDown() override {
    if (!svc_ || !svc_->Running()) return;
    svc_->Type("\x1b");
    EXPECT_EQ(svc_->WaitForExit(), 0);
  }
  RawReply Admin(const std::string& request) {
    RawClient client(admin_);
    // A reply to HEAD announces a Content-Length but sends no body, so the client has to know
    // before it reads, or it would take the length at its word and wait for bytes that never come.
    if (request.rfind("HEAD ", 0) == 0) client.ExpectHead();
    client.Send(request);
    return client.Read();
  }
  // The Host names the listener's own loopback address and port, so the request passes the check
  // that answers foreign hosts with 421.
  std::string Get(const std::string& path) {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(admin_) + "\r\n\r\n";
  }

  // Declared before the process so that it is destroyed after it: the databases outlive the
  // service that has them open.
  DemoDatabases demo_;
  std::unique_ptr<ServiceProcess> svc_;
  std::uint16_t porta_ = 0, admin_ = 0;
};

struct TricklersCase {
  const char* name;
  int connections;
};
// Lets GoogleTest print the case's name in its messages instead of the bytes of the struct.
void PrintTo(const TricklersCase& c, std::ostream* os) { *os << c.name; }

class TricklersTest : public AmministrazioneTrasportoTest, public ::testing::WithParamInterface<TricklersCase> {};

TEST_P(TricklersTest, TheHealthChecksAnswerWhileClientsHoldHalfSentHeaders) {
  const TricklersCase& c = GetParam();
  std::vector<std::unique_ptr<RawClient>> slow;
  for (int i = 0; i < c.connections; ++i) {
    slow.push_back(std::make_unique<RawClient>(admin_));
    // The text breaks off inside a header value, with no line end. The "b" and blank line sent
    // later complete it as "X-Lento: ab" and end the header, which makes the request whole.
    slow.back()->Send("GET /salute/vivo HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Lento: a");
  }
  // Admin opens a new connection for each path while all the slow ones stay open, so a listener
  // that gave each connection a thread until its header was complete could run out before
  // answering.
  for (const char* path : {"/salute/pronto", "/salute/vivo"}) {
    const RawReply reply = Admin(Get(path));
    EXPECT_EQ(reply.status, 200) << c.name << " " << path << "\n" << reply.head;
  }
  // They were all still waiting, none cut off: each ends its request and is served.
  for (auto& s : slow) s->Send("b\r\n\r\n");
  for (std::size_t i = 0; i < slow.size(); ++i)
    EXPECT_EQ(slow[i]->Read().status, 200) << c.name << ": connection " << i;
}

// The name becomes part of the test's name, so it may hold only letters, digits and underscores
// and must differ between cases.
INSTANTIATE_TEST_SUITE_P(Cases, TricklersTest,
                         ::testing::Values(TricklersCase{"four", 4}, TricklersCase{"forty", 40}),
                         [](const auto& info) { return std::string(info.param.name); });

struct AdminReplyCase {
  const char* name;
  std::string request;  // "%p" stands for the listener's port
  const char* statusLine;
  const char* field;  // a field the reply carries; empty for none
  bool body;          // the reply carries a body
};
void PrintTo(const AdminReplyCase& c, std::ostream* os) { *os << c.name; }

class AdminReplyTest : public AmministrazioneTrasportoTest, public ::testing::WithParamInterface<AdminReplyCase> {};

TEST_P(AdminReplyTest, AnsweredWithTheStandardStatusLine) {
  const AdminReplyCase& c = GetParam();
  std::string request = c.request;
  // The cases are built before any service runs, so the port can only be filled in here. With port
  // 40123, "Host: localhost:%p" becomes "Host: localhost:40123". Searching from the start again
  // still ends, because the digits put in never contain "%p".
  for (auto at = request.find("%p"); at != std::string::npos; at = request.find("%p"))
    request.replace(at, 2, std::to_string(admin_));
  const RawReply reply = Admin(request);
  // The whole first line is compared, so a right code with another reason phrase fails too.
  EXPECT_EQ(reply.head.substr(0, reply.head.find("\r\n")), c.statusLine) << c.name << "\n" << reply.head;
  // Fields in the cases carry the line ends around them, so a match is a complete header line and
  // not a piece of a longer one.
  if (*c.field) EXPECT_NE(reply.head.find(c.field), std::string::npos) << c.name << "\n" << reply.head;
  EXPECT_EQ(reply.body.empty(), !c.body) << c.name << ": " << reply.body;
}

// HEAD must announce the 16 bytes a GET would carry, yet send none. A loopback Host passes with
// the port or without it, as "not_found" gets as far as its 404. A foreign Host is refused even
// when its port is right, and an HTTP/1.1 request with no Host at all is a 400 rather than a 421.
INSTANTIATE_TEST_SUITE_P(
    Cases, AdminReplyTest,
    ::testing::Values(
        AdminReplyCase{"get", "GET /salute/vivo HTTP/1.1\r\nHost: 127.0.0.1:%p\r\n\r\n", "HTTP/1.1 200 OK", "", true},
        AdminReplyCase{"head", "HEAD /salute/vivo HTTP/1.1\r\nHost: 127.0.0.1:%p\r\n\r\n", "HTTP/1.1 200 OK",
                       "\r\nContent-Length: 16\r\n", false},
        AdminReplyCase{"localhost", "GET /salute/vivo HTTP/1.1\r\nHost: localhost:%p\r\n\r\n", "HTTP/1.1 200 OK", "",
                       true},
        AdminReplyCase{"not_found", "GET /altro HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 404 Not Found", "", true},
        AdminReplyCase{"post", "POST /salute/vivo HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n",
                       "HTTP/1.1 405 Method Not Allowed", "\r\nAllow: GET, HEAD\r\n", true},
        AdminReplyCase{"foreign_host", "GET /stato.json HTTP/1.1\r\nHost: attacker.example:%p\r\n\r\n",
                       "HTTP/1.1 421 Misdirected Request", "", true},
        AdminReplyCase{"foreign_address", "GET /stato.json HTTP/1.1\r\nHost: 10.9.8.7\r\n\r\n",
                       "HTTP/1.1 421 Misdirected Request", "", true},
        AdminReplyCase{"no_host", "GET /salute/vivo HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request", "", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AmministrazioneTrasportoTest, ARequestWhoseBodyIsArrivingWhenTheStopBeginsIsAnswered503AndNeverRuns) {
  // Logged in first, so that a refusal for want of a login cannot stand in for the 503 expected
  // below.
  ASSERT_EQ(test::HttpPost(porta_, "/user/login", R"({"Utente":"mario","Password":"mario"})").Json()["Status"], "1");
  const std::string body = R"({"UtenteId":1,"Ditta":"DEMO","Articolo":"ART001","Ubicazione":"FERMO","Sostituisci":true})";
  // Content-Length announces the full body but only its first half is sent, and the rest never
  // follows. The service is thus left waiting for bytes when the stop begins.
  RawClient client(porta_);
  client.Send("POST /PosizArticoli/AssegnaUbicazione HTTP/1.1\r\nHost: x\r\nAccept: application/json\r\n"
              "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
              body.substr(0, body.size() / 2));
  // Another request served after the half body was sent: the service has read it.
  EXPECT_EQ(test::HttpGet(porta_, "/connessione/TestConnessioneCorvanLink").status, 200);
  svc_->Type("\x1b");
  const RawReply reply = client.Read();
  EXPECT_EQ(reply.status, 503) << reply.head;
  EXPECT_NE(reply.body.find("The service is stopping"), std::string::npos) << reply.body;
  // The process has to be gone before the table is read: after its exit no late write can slip in
  // behind the check. TearDown then finds nothing running.
  EXPECT_EQ(svc_->WaitForExit(), 0);
  Database company = demo_.OpenCompany();
  EXPECT_NE(test::QueryText(company, "SELECT UBICAZIONE FROM PROGMAG WHERE MAGAZZINO = 1 AND IDAPERTURA = 2 AND CODICE = 'ART001'"),
            "FERMO")
      << "nothing of the request was stored";
}

}  // namespace
}  // namespace corvan
