// Stopping the real executable while a request is stuck in the database: the
// company choice of a user whose row a desktop program holds, with a lock
// time-out far longer than any stop may take.

#include <gtest/gtest.h>

#include <chrono>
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
using test::ServiceProcess;

TEST(ArrestoTest, EscWithARequestStuckInTheDatabaseStopsAndFreesThePort) {
  DemoDatabases demo;
  const std::uint16_t port = ServiceProcess::FreePort();
  ServiceProcess svc("[CONFIG]\r\nPorta=" + std::to_string(port) + "\r\nPercorsoDatabase=" + demo.UserDirectoryFile() +
                     "\r\nAttesaBlocchi=600\r\n");
  svc.StartOnTerminal();
  ASSERT_TRUE(svc.WaitForOutput("Press ESC")) << svc.Output();
  ASSERT_EQ(HttpPost(port, "/user/login", R"({"Utente":"mario","Password":"mario"})").status, 200);

  Database holder = demo.OpenUserDirectory();
  Transaction held(holder, {Tpb::concurrency, Tpb::nowait});
  held.Start();
  Statement hold(holder, held, "UPDATE UTENTI SET DITTA = 'TENUTA' WHERE CODICE = 1");
  hold.Execute();

  test::HttpResult stuck;
  std::thread terminal([&] { stuck = test::HttpPostOrDropped(port, "/user/settaDitta", R"({"UtenteId":1,"Ditta":"SCELTA"})"); });
  // The request is now waiting for the held row.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  svc.Type("\x1b");
  EXPECT_EQ(svc.WaitForExit(std::chrono::seconds(60)), 0) << svc.Output();
  terminal.join();
  // Either the cancelled request's failure or a dropped connection: never its success.
  EXPECT_NE(stuck.status, 200) << stuck.body;

  // The port is free: another instance binds it.
  ServiceProcess again("[CONFIG]\r\nPorta=" + std::to_string(port) + "\r\nPercorsoDatabase=" +
                       demo.UserDirectoryFile() + "\r\n");
  again.StartOnTerminal();
  EXPECT_TRUE(again.WaitForOutput("Press ESC")) << again.Output();
  again.Type("\x1b");
  EXPECT_EQ(again.WaitForExit(), 0);

  held.Rollback();
  Database users = demo.OpenUserDirectory();
  EXPECT_EQ(QueryText(users, "SELECT DITTA FROM UTENTI WHERE CODICE = 1"), "DEMO");
}

}  // namespace
}  // namespace corvan
