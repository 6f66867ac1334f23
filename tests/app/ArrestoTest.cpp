// Stopping the real executable while a request is stuck in the database: the
// company choice of a user whose row a desktop program holds, with a lock
// time-out far longer than any stop may take. On a console by ESC, and as a
// service by SIGTERM.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "db/Statement.h"
#include "db/Transaction.h"
#include "support/DemoDatabases.h"
#include "support/HttpCall.h"
#include "support/ServiceProcess.h"

namespace corvan {
namespace {

using test::DemoDatabases;
using test::HttpPost;
using test::QueryText;
using test::PortFree;
using test::ServiceProcess;
using namespace std::chrono_literals;

struct StopCase {
  const char* name;
  bool console;  // on a terminal, stopped by ESC; otherwise "--servizio", stopped by SIGTERM
};
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class ArrestoTest : public ::testing::TestWithParam<StopCase> {};

TEST_P(ArrestoTest, AStopWithARequestStuckInTheDatabaseCancelsItEndsWithZeroAndFreesThePort) {
  const StopCase& c = GetParam();
  DemoDatabases demo;
  ServiceProcess svc("[CONFIG]\r\nPorta=0\r\nPercorsoDatabase=" + demo.UserDirectoryFile() +
                     "\r\nAttesaBlocchi=600\r\n");
  if (c.console)
    svc.StartOnTerminal();
  else
    svc.StartWithoutTerminal({"--servizio"});
  const std::uint16_t port = svc.ListeningPort();
  ASSERT_NE(port, 0) << svc.Output();
  ASSERT_TRUE(svc.WaitForOutput(c.console ? "Press ESC" : "Server started on port")) << svc.Output();
  ASSERT_EQ(HttpPost(port, "/user/login", R"({"Utente":"mario","Password":"mario"})").status, 200);

  Database holder = demo.OpenUserDirectory();
  Transaction held(holder, {Tpb::concurrency, Tpb::nowait});
  held.Start();
  Statement hold(holder, held, "UPDATE UTENTI SET DITTA = 'TENUTA' WHERE CODICE = 1");
  hold.Execute();

  test::HttpResult stuck;
  std::thread terminal(
      [&] { stuck = test::HttpPostOrDropped(port, "/user/settaDitta", R"({"UtenteId":1,"Ditta":"SCELTA"})"); });
  // The service's statement is running, waiting for the held row.
  Database watcher = demo.OpenUserDirectory();
  bool inFlight = false;
  for (int i = 0; i < 1000 && !inFlight; ++i) {
    inFlight = QueryText(watcher,
                         "SELECT COUNT(*) FROM MON$STATEMENTS WHERE MON$STATE = 1 AND "
                         "MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND MON$SQL_TEXT CONTAINING 'UTENTI'") == "1";
    if (!inFlight) std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(inFlight) << "the request is in flight when the stop begins";
  ASSERT_TRUE(svc.Running());

  if (c.console)
    svc.Type("\x1b");
  else
    svc.Signal(SIGTERM);
  EXPECT_EQ(svc.WaitForExit(60s), 0) << svc.Output();
  terminal.join();
  // The stop found it running, cancelled it and the request either answered
  // with the cancellation or was dropped: never its success.
  std::ifstream in(svc.Folder() / "logs" / "corvantermsrv.log");
  std::stringstream log;
  log << in.rdbuf();
  EXPECT_NE(log.str().find("Stopping: 1 requests still running"), std::string::npos) << log.str();
  EXPECT_TRUE(stuck.status == 0 || stuck.body.find("cancelled") != std::string::npos)
      << stuck.status << " " << stuck.body;
  EXPECT_TRUE(PortFree(port));

  held.Rollback();
  Database users = demo.OpenUserDirectory();
  EXPECT_EQ(QueryText(users, "SELECT DITTA FROM UTENTI WHERE CODICE = 1"), "DEMO");
}

INSTANTIATE_TEST_SUITE_P(Cases, ArrestoTest,
                         ::testing::Values(StopCase{"EscOnAConsole", true}, StopCase{"SigtermAsAService", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvan
