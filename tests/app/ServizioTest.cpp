// The real executable run as a service: "--servizio", no terminal, standard
// input not read, stopped by SIGTERM or SIGINT as ESC stops it on a console.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/console/HeadlessDesk.h"
#include "support/HttpCall.h"
#include "support/ServiceProcess.h"

namespace corvan {
namespace {

using test::HttpGet;
using test::HttpPost;
using test::PortFree;
using test::ServiceProcess;
using namespace std::chrono_literals;

std::string PortIni(int port) { return "[CONFIG]\r\nPorta=" + std::to_string(port) + "\r\n"; }

// What a service prints for its journal: the banner, then the line that it
// serves, in place of the console's "Press ESC to stop the server".
std::string Banner(int port) {
  return "** DMVCFramework Server ** build 3.2.2-nitrogen\n"
         "MerolixSrv v25.3.27 build 1\n"
         "Starting HTTP Server on port " +
         std::to_string(port) + "\nServer started on port " + std::to_string(port) + "\n";
}

// The line after which a process serves, on a console or as a service.
std::string Pronto(bool console, int port) {
  return console ? "Press ESC to stop the server\n" : "Server started on port " + std::to_string(port) + "\n";
}

std::string ServiceLogText(const ServiceProcess& svc) {
  std::ifstream log(svc.Folder() / "logs" / "corvantermsrv.log");
  std::stringstream text;
  text << log.rdbuf();
  return text.str();
}

struct SignalCase {
  const char* name;
  int signal;
  bool console;  // console mode on a terminal instead of "--servizio"
};
void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name << (c.console ? " on a console" : ""); }

// On a console too a stop signal stops cleanly: the database engine would
// otherwise take it and shut itself down, leaving a process that answers
// every request with an error.
class ServizioSignalTest : public ::testing::TestWithParam<SignalCase> {};

TEST_P(ServizioSignalTest, StartsServesAndStopsWithExitCodeZeroAndThePortFreed) {
  const SignalCase& c = GetParam();
  ServiceProcess svc(PortIni(0));
  if (c.console)
    svc.StartOnTerminal();
  else
    svc.StartWithoutTerminal({"--servizio"});
  const std::uint16_t port = svc.ListeningPort();
  ASSERT_NE(port, 0) << svc.Output();
  ASSERT_TRUE(svc.WaitForOutput(Pronto(c.console, port))) << svc.Output();
  if (!c.console) {
    EXPECT_EQ(svc.Output(), Banner(port));
  }

  auto ok = HttpGet(port, "/connessione/TestConnessioneCorvanLink");
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "CorvanLinkRestDemo01");
  // Without a console, standard input is at its end (/dev/null) and is never
  // read: still serving.
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(svc.Running()) << svc.Output();

  svc.Signal(c.signal);
  EXPECT_EQ(svc.WaitForExit(), 0) << svc.Output();
  if (!c.console) {
    EXPECT_EQ(svc.Output(), Banner(port)) << "nothing but the four lines on a clean stop";
  }
  EXPECT_TRUE(PortFree(port));
  std::string log = ServiceLogText(svc);
  EXPECT_NE(log.find(std::string("Stop requested by ") + c.name), std::string::npos) << log;
  EXPECT_NE(log.find("Server stopped"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Signals, ServizioSignalTest,
                         ::testing::Values(SignalCase{"SIGTERM", SIGTERM, false}, SignalCase{"SIGINT", SIGINT, false},
                                           SignalCase{"SIGTERM", SIGTERM, true}, SignalCase{"SIGINT", SIGINT, true}),
                         [](const auto& info) {
                           return std::string(info.param.name) + (info.param.console ? "_Console" : "");
                         });

// A second stop signal while stopping (systemd, or a tool that signals the
// process group too) neither cuts the stop short nor kills the process.
TEST(ServizioTest, ASecondStopSignalChangesNothing) {
  ServiceProcess svc(PortIni(0));
  svc.StartWithoutTerminal({"--servizio"});
  const std::uint16_t port = svc.ListeningPort();
  ASSERT_NE(port, 0) << svc.Output();
  ASSERT_TRUE(svc.WaitForOutput(Pronto(false, port))) << svc.Output();
  svc.Signal(SIGTERM);
  std::this_thread::sleep_for(50ms);
  svc.Signal(SIGTERM);
  EXPECT_EQ(svc.WaitForExit(), 0) << svc.Output();
  EXPECT_TRUE(PortFree(port));
}


// A supervisor must see a service that could not start as failed (and may
// start it again); on a console the exit code stays 0.
TEST(ServizioTest, BusyPortEndsWithTheErrorLineAndExitCodeOne) {
  ServiceProcess first(PortIni(0));
  first.StartWithoutTerminal({"--servizio"});
  // The second asks for the port the first holds.
  const std::uint16_t port = first.ListeningPort();
  ASSERT_NE(port, 0) << first.Output();
  ASSERT_TRUE(first.WaitForOutput(Pronto(false, port))) << first.Output();

  ServiceProcess second(PortIni(port));
  second.StartWithoutTerminal({"--servizio"});
  EXPECT_EQ(second.WaitForExit(), 1);
  const std::string out = second.Output();
  EXPECT_NE(out.find("corvan::transport::ListenError: "), std::string::npos) << out;
  EXPECT_EQ(out.find("Press ESC"), std::string::npos) << out;
  EXPECT_EQ(out.find("Server started"), std::string::npos) << out;

  EXPECT_EQ(HttpGet(port, "/connessione/TestConnessioneCorvanLink").status, 200);
  first.Signal(SIGTERM);
  EXPECT_EQ(first.WaitForExit(), 0);
}

struct ArgsCase {
  const char* name;
  std::vector<std::string> args;
};
void PrintTo(const ArgsCase& c, std::ostream* os) { *os << c.name; }

class ServizioArgsTest : public ::testing::TestWithParam<ArgsCase> {};

// An argument the executable does not know is refused before anything starts:
// no banner, no listener, no log folder.
TEST_P(ServizioArgsTest, UnknownArgumentsAreRefusedWithTheUsageLine) {
  ServiceProcess svc(PortIni(0));
  svc.StartWithoutTerminal(GetParam().args);
  EXPECT_EQ(svc.WaitForExit(), 2);
  EXPECT_EQ(svc.Output().rfind("Usage: corvantermsrv [--servizio | --hash-password | --help | --version]\n", 0), 0u)
      << svc.Output();
  EXPECT_NE(svc.Output().find("  --servizio "), std::string::npos) << svc.Output();
  EXPECT_FALSE(std::filesystem::exists(svc.Folder() / "logs"));
}

INSTANTIATE_TEST_SUITE_P(Cases, ServizioArgsTest,
                         ::testing::Values(ArgsCase{"other_option", {"--console"}},
                                           ArgsCase{"other_letter_case", {"--SERVIZIO"}},
                                           ArgsCase{"without_dashes", {"servizio"}},
                                           ArgsCase{"extra_argument", {"--servizio", "8080"}},
                                           ArgsCase{"empty_argument", {""}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Without a console nobody can answer a prompt: it is cancelled at once, not
// after the operator's wait, and the journal says so.
TEST(ServizioTest, DeskWithoutConsoleCancelsPromptsAtOnceAndWritesOneLineEach) {
  std::ostringstream out;
  HeadlessDesk desk(out);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(desk.AskServerAndDisk("Non trovato dati.ini", "Nome server\r\nLettera disco"));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
  desk.Notice("Riga uno\r\nRiga due");
  EXPECT_EQ(out.str(),
            "Richiesta all'operatore annullata (servizio senza console): Non trovato dati.ini\n"
            "*** Riga uno  Riga due\n");
}

}  // namespace
}  // namespace corvan
