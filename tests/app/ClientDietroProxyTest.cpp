// Terminals behind a load balancer, against the real executable: from a
// trusted proxy the client is the address it forwards in X-Forwarded-For, so
// a login through the proxy is the forwarded terminal's and the password
// throttle counts per forwarded terminal; from any other peer the header is
// ignored, so a terminal cannot borrow another's login by naming it.

#include <gtest/gtest.h>

#include <Poco/Net/NetException.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "support/DemoDatabases.h"
#include "support/ServiceProcess.h"

namespace corvan {
namespace {

using test::DemoDatabases;
using test::ServiceProcess;

// Sends single POST requests from chosen loopback addresses, so that one machine can play the
// proxy, a terminal or a stranger. SetUp lists this address as the trusted proxy, next to two
// entries that are not addresses, and PostFrom binds to it when a request should come through the
// proxy. The tests tell clients apart by logging in as one and calling a route as another: 200
// means the login was found, 403 that it was not. Some then read the service's log, which stops
// the service, so Log has to come after a test's last request.
constexpr const char* kProxy = "127.0.0.20";

struct Reply {
  // Stays 0 when no HTTP/1.1 status line came back, which matches no expected status.
  int status = 0;
  std::string body;
  // With exceptions off, a body that is not JSON yields a discarded value here instead of
  // throwing.
  nlohmann::json Json() const { return nlohmann::json::parse(body, nullptr, false); }
};

// One POST from a chosen loopback address, with extra header lines.
Reply PostFrom(std::uint16_t port, const std::string& from, const std::string& path, const std::string& body,
               const std::string& extra = "") {
  Poco::Net::StreamSocket s(Poco::Net::IPAddress::IPv4);
  s.impl()->bind(Poco::Net::SocketAddress(from, 0), true);
  s.connect(Poco::Net::SocketAddress("127.0.0.1", port));
  s.setReceiveTimeout(Poco::Timespan(30, 0));
  // The extra text goes in just before the blank line, so each header in it must bring its own
  // line end. "Connection: close" lets the loop below read until the service closes.
  const std::string request = "POST " + path +
                              " HTTP/1.1\r\nHost: x\r\nConnection: close\r\nAccept: application/json\r\n"
                              "Content-Type: application/json\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n" + extra + "\r\n" + body;
  s.sendBytes(request.data(), static_cast<int>(request.size()));
  std::string all;
  char buffer[4096];
  for (;;) {
    int n = 0;
    // A reset counts as the end of the reply, and what arrived before it is kept. A receive
    // time-out is another exception and fails the test.
    try {
      n = s.receiveBytes(buffer, sizeof buffer);
    } catch (const Poco::Net::ConnectionResetException&) {
      break;
    }
    if (n <= 0) break;
    all.append(buffer, static_cast<size_t>(n));
  }
  Reply reply;
  // "HTTP/1.1 " is nine characters long, so the three from position 9 are the code: "HTTP/1.1 403
  // Forbidden" gives 403.
  if (all.rfind("HTTP/1.1 ", 0) == 0) reply.status = std::stoi(all.substr(9, 3));
  const auto end = all.find("\r\n\r\n");
  if (end != std::string::npos) reply.body = all.substr(end + 4);
  return reply;
}

// Returns a complete header line, so two results joined together send the header twice.
std::string Forwarded(const std::string& address) { return "X-Forwarded-For: " + address + "\r\n"; }

const std::string kLogin = R"({"Utente":"mario","Password":"mario"})";
const std::string kWrongLogin = R"({"Utente":"mario","Password":"Sbagliata-9"})";
// A route that needs the user logged in from the client's address.
const std::string kRoute = "/CheckCarico/IDDDT";
// Each route call sends this same body, so only the client's address can turn a 200 into a 403.
const std::string kRouteBody = R"({"UtenteId":1,"Ditta":"DEMO","IDDDT":1})";

class ClientDietroProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only the first entry is an address: the second is a name, and 300 is more than an octet can
    // hold. Each test here therefore also shows that bad entries do not spoil the good one.
    svc_ = std::make_unique<ServiceProcess>("[CONFIG]\r\nPorta=0\r\nPercorsoDatabase=" + demo_.UserDirectoryFile() +
                                            "\r\nProxyFidati=" + kProxy + ", proxy-di-sala, 10.0.0.300\r\n");
    svc_->StartOnTerminal();
    ASSERT_TRUE(svc_->WaitForOutput("Press ESC")) << svc_->Output();
    port_ = svc_->ListeningPort(std::chrono::milliseconds(0));
    ASSERT_NE(port_, 0) << svc_->Output();
  }
  void TearDown() override {
    if (!stopped_) Stop();
  }
  void Stop() {
    // Remembered so that TearDown does not type ESC a second time at a process that Log has
    // already stopped.
    stopped_ = true;
    svc_->Type("\x1b");
    EXPECT_EQ(svc_->WaitForExit(), 0);
  }
  // The service's log, read once it has stopped.
  std::string Log() {
    if (!stopped_) Stop();
    std::ifstream in(svc_->Folder() / "logs" / "corvantermsrv.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  DemoDatabases demo_;
  std::uint16_t port_ = 0;
  std::unique_ptr<ServiceProcess> svc_;
  bool stopped_ = false;
};

TEST_F(ClientDietroProxyTest, ALoginThroughTheProxyIsTheForwardedTerminals) {
  const Reply login = PostFrom(port_, kProxy, "/user/login", kLogin, Forwarded("10.1.2.3"));
  ASSERT_EQ(login.status, 200) << login.body;
  ASSERT_EQ(login.Json()["Status"], "1") << login.body;

  struct Case {
    const char* name;
    const char* from;
    std::string extra;
    int status;  // 403: not logged in from that client
  };
  const Case cases[] = {
      {"the_same_terminal_through_the_proxy", kProxy, Forwarded("10.1.2.3"), 200},
      {"through_two_proxies_the_right_most_untrusted_hop", kProxy, Forwarded("10.1.2.3, 127.0.0.20"), 200},
      {"another_terminal_through_the_proxy", kProxy, Forwarded("10.1.2.4"), 403},
      {"the_proxy_itself", kProxy, "", 403},
      {"a_forged_chain_ending_in_another_terminal", kProxy, Forwarded("10.1.2.3, 10.1.2.5"), 403},
      {"the_header_from_a_peer_that_is_no_proxy", "127.0.0.21", Forwarded("10.1.2.3"), 403},
  };
  for (const Case& c : cases) {
    const Reply r = PostFrom(port_, c.from, kRoute, kRouteBody, c.extra);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body.substr(0, 200);
  }
  EXPECT_NE(Log().find("10.1.2.4 POST /CheckCarico/IDDDT: 403 not logged in"), std::string::npos)
      << "the log names the forwarded client";
}

TEST_F(ClientDietroProxyTest, ATerminalNamingAnotherInTheHeaderCannotUseItsLogin) {
  const Reply login = PostFrom(port_, "127.0.0.30", "/user/login", kLogin);
  ASSERT_EQ(login.Json()["Status"], "1") << login.body;
  // Shows that the login does open the route from its own address, so the 403s below come from the
  // change of address alone.
  EXPECT_EQ(PostFrom(port_, "127.0.0.30", kRoute, kRouteBody).status, 200);
  EXPECT_EQ(PostFrom(port_, "127.0.0.31", kRoute, kRouteBody, Forwarded("127.0.0.30")).status, 403);
  EXPECT_EQ(PostFrom(port_, "127.0.0.31", kRoute, kRouteBody, Forwarded("127.0.0.30") + Forwarded("127.0.0.30")).status,
            403);
}

TEST_F(ClientDietroProxyTest, TheThrottleCountsTheForwardedTerminal) {
  for (int i = 0; i < 5; ++i) {
    const Reply wrong = PostFrom(port_, kProxy, "/user/login", kWrongLogin, Forwarded("10.1.2.3"));
    // The empty message marks an ordinary wrong password; an attempt that was held back would
    // carry the waiting text instead.
    ASSERT_EQ(wrong.Json()["Messaggio"], "") << "attempt " << i + 1 << ": " << wrong.body;
  }
  // The password is right this time and is still refused, so the hold comes before it. The hold
  // lasts one second, so this request has to follow the fifth failure at once.
  const Reply held = PostFrom(port_, kProxy, "/user/login", kLogin, Forwarded("10.1.2.3"));
  EXPECT_EQ(held.Json()["Status"], "0") << held.body;
  EXPECT_EQ(held.Json()["Messaggio"], "Troppi tentativi di accesso: riprovare tra 1 secondi") << held.body;
  // Another terminal behind the same proxy is not held back.
  const Reply other = PostFrom(port_, kProxy, "/user/login", kLogin, Forwarded("10.1.2.4"));
  EXPECT_EQ(other.Json()["Status"], "1") << other.body;
  EXPECT_NE(Log().find("10.1.2.3: logins held back 1 s after 5 failed attempts in a row"), std::string::npos)
      << Log();
}

TEST_F(ClientDietroProxyTest, EntriesThatAreNotAddressesAreLoggedOnce) {
  // No request is sent: the service has started and is stopped here, so the lines counted below
  // come from reading the configuration and not from traffic.
  const std::string log = Log();
  EXPECT_EQ(Count(log, "ProxyFidati: \"proxy-di-sala\" is not an address and is left out"), 1u) << log;
  EXPECT_EQ(Count(log, "ProxyFidati: \"10.0.0.300\" is not an address and is left out"), 1u) << log;
  EXPECT_EQ(Count(log, "ProxyFidati: \"127.0.0.20\""), 0u) << log;
}

}  // namespace
}  // namespace corvan
