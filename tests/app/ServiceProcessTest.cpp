// The real executable, started as an operator would start it: on a terminal.

#include <gtest/gtest.h>

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/StreamCopier.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "support/ServiceProcess.h"

namespace corvan {
namespace {

using test::ServiceProcess;
using namespace std::chrono_literals;

// The tests compare the console output with this text character by character, so every blank and
// line break counts. The one %d is filled in by Banner().
const char kBanner[] =
    "** DMVCFramework Server ** build 3.2.2-nitrogen\n"
    "MerolixSrv v25.3.27 build 1\n"
    "Starting HTTP Server on port %d\n";

// snprintf cuts the text at 255 characters without an error; a longer kBanner needs a larger
// buffer.
std::string Banner(int port) {
  char text[256];
  std::snprintf(text, sizeof text, kBanner, port);
  return text;
}

// With 0 the service takes any free port and the test reads the number back with ListeningPort(),
// so tests do not compete for a fixed port.
std::string PortIni(int port) { return "[CONFIG]\r\nPorta=" + std::to_string(port) + "\r\n"; }

struct HttpReply {
  int status;
  std::string reason, contentType, body;
};

// One request on a connection of its own to the loopback address. An empty `accept` leaves the
// header out; a refused connection throws from Poco and fails the test there.
HttpReply Get(int port, const std::string& path, const std::string& accept) {
  Poco::Net::HTTPClientSession session("127.0.0.1", static_cast<Poco::UInt16>(port));
  Poco::Net::HTTPRequest req("GET", path, Poco::Net::HTTPMessage::HTTP_1_1);
  if (!accept.empty()) req.set("Accept", accept);
  session.sendRequest(req);
  Poco::Net::HTTPResponse resp;
  HttpReply r{resp.getStatus(), "", "", ""};
  // receiveResponse() is what fills `resp`: before it the status is only Poco's default of 200, so
  // status, reason and content type are read afterwards.
  Poco::StreamCopier::copyToString(session.receiveResponse(resp), r.body);
  r.status = resp.getStatus();
  r.reason = resp.getReason();
  r.contentType = resp.getContentType();
  return r;
}

TEST(ServiceProcessTest, BannerServeAndOnlyABareEscStops) {
  ServiceProcess svc(PortIni(0));
  svc.StartOnTerminal();
  const int port = svc.ListeningPort();
  ASSERT_NE(port, 0) << svc.Output();
  ASSERT_TRUE(svc.WaitForOutput("Press ESC to stop the server\n")) << svc.Output();
  // Equality rather than a search: any extra line on the console fails here.
  EXPECT_EQ(svc.Output(), Banner(port) + "Press ESC to stop the server\n");

  auto ok = Get(port, "/connessione/TestConnessioneCorvanLink", "*/*");
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.contentType, "text/plain;charset=utf-8");
  EXPECT_EQ(ok.body, "CorvanLinkRestDemo01");
  // The path is the one just served; only the Accept header differs, so the route is chosen by
  // both.
  EXPECT_EQ(Get(port, "/connessione/TestConnessioneCorvanLink", "application/json").status, 404);
  EXPECT_EQ(Get(port, "/connessione/Nessuna", "*/*").status, 404);

  // Arrow keys and function keys start with ESC; plain keys; none of them stops.
  for (const char* keys : {"a", "\x1b[A", "\x1b[B", "\x1bOP", "\x1b[15~", "q\r\n"}) {
    svc.Type(keys);
    // Gives the service time to read the key and act on it. Without the pause Running() could be
    // asked before a wrong stop had happened.
    std::this_thread::sleep_for(150ms);
    ASSERT_TRUE(svc.Running()) << "stopped after key " << keys + 1;
  }
  EXPECT_EQ(Get(port, "/connessione/TestConnessioneCorvanLink", "*/*").status, 200);

  // The same byte that opens the arrow key sequences, but with nothing after it.
  svc.Type("\x1b");
  EXPECT_EQ(svc.WaitForExit(), 0);

  // Read after the exit, when the service can add nothing more to the log.
  std::ifstream log(svc.Folder() / "logs" / "corvantermsrv.log");
  std::stringstream text;
  text << log.rdbuf();
  EXPECT_NE(text.str().find("Server started on port " + std::to_string(port)), std::string::npos) << text.str();
  EXPECT_EQ(svc.Output().find("Server started"), std::string::npos) << "the log line is not for the console";
}

TEST(ServiceProcessTest, SecondInstanceOnABusyPortPrintsTheErrorAndLeavesTheFirstAlone) {
  ServiceProcess first(PortIni(0));
  first.StartOnTerminal();
  // The second asks for the port the first holds.
  const int port = first.ListeningPort();
  ASSERT_NE(port, 0) << first.Output();
  ASSERT_TRUE(first.WaitForOutput("Press ESC"));

  ServiceProcess second(PortIni(port));
  second.StartOnTerminal();
  // Failing to listen still ends with status 0, so only the printed text tells this run from a
  // good one.
  ASSERT_EQ(second.WaitForExit(), 0);
  std::string out = second.Output();
  EXPECT_EQ(out.rfind(Banner(port), 0), 0u) << out;
  std::string last = out.substr(Banner(port).size());
  // What follows the banner must begin with the error: rfind(text, 0) looks at position 0 only,
  // which makes it a prefix test.
  EXPECT_EQ(last.rfind("corvan::transport::ListenError: ", 0), 0u) << last;
  EXPECT_NE(last.find("in use"), std::string::npos) << last;
  EXPECT_EQ(last.find("Press ESC"), std::string::npos);

  EXPECT_EQ(Get(port, "/connessione/TestConnessioneCorvanLink", "*/*").status, 200);
  ASSERT_TRUE(first.Running());
  first.Type("\x1b");
  EXPECT_EQ(first.WaitForExit(), 0);
}

TEST(ServiceProcessTest, WithoutATerminalItPrintsTheErrorLineAndExitsZero) {
  ServiceProcess svc(PortIni(0));
  svc.StartWithoutTerminal();
  const int port = svc.ListeningPort();
  ASSERT_NE(port, 0) << svc.Output();
  ASSERT_EQ(svc.WaitForExit(), 0);
  // The prompt is printed before the missing console is noticed, so both lines appear, in this
  // order.
  EXPECT_EQ(svc.Output(), Banner(port) + "Press ESC to stop the server\n" +
                              "corvan::ConsoleError: Standard input is not a console; start the service from a terminal\n");
}

struct PortCase {
  const char* name;
  const char* ini;  // nullptr: no settings file
  int expected;
};
void PrintTo(const PortCase& c, std::ostream* os) { *os << c.name; }

// Names match in any case, and whatever gives no usable port falls back to 8080: 70000 is above
// 65535, the highest port there is.
const PortCase kPortCases[] = {
    {"no_file", nullptr, 8080},
    {"no_key", "[CONFIG]\nAltro=1\n", 8080},
    {"not_a_number", "[CONFIG]\nPorta=abc\n", 8080},
    {"lower_case_names", "[config]\nporta=9000\n", 9000},
    {"out_of_range", "[CONFIG]\nPorta=70000\n", 8080},
};

class PortSettingTest : public ::testing::TestWithParam<PortCase> {};

// Without a terminal the service stops right after the banner, which shows the
// port it listened on.
TEST_P(PortSettingTest, BannerShowsThePortInForce) {
  const PortCase& c = GetParam();
  ServiceProcess svc(c.ini ? std::optional<std::string>(c.ini) : std::nullopt);
  svc.StartWithoutTerminal();
  ASSERT_EQ(svc.WaitForExit(), 0);
  // The line break after the number makes it match whole: 9000 is not found in "90001". The test
  // of the busy port shows that banner and status 0 come even when the port is taken, so 8080 need
  // not be free here.
  EXPECT_NE(svc.Output().find("Starting HTTP Server on port " + std::to_string(c.expected) + "\n"),
            std::string::npos)
      << svc.Output();
}

INSTANTIATE_TEST_SUITE_P(Cases, PortSettingTest, ::testing::ValuesIn(kPortCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvan
