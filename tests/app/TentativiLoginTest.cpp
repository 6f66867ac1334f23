// Password guessing against the real executable: after five wrong passwords
// in a row a user name is held back from that address without any database
// work, and the right password after the back-off works again.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/DemoDatabases.h"
#include "support/HttpCall.h"
#include "support/ServiceProcess.h"

namespace corvan {
namespace {

using test::DemoDatabases;
using test::HttpPost;
using test::ServiceProcess;

std::string Ini(std::uint16_t port, const std::string& userDirectory) {
  return "[CONFIG]\r\nPorta=" + std::to_string(port) + "\r\nPercorsoDatabase=" + userDirectory + "\r\n";
}

TEST(TentativiLoginTest, FiveWrongPasswordsHoldTheNameBackWithoutDatabaseWorkUntilTheBackOffEnds) {
  DemoDatabases demo;
  const std::uint16_t port = ServiceProcess::FreePort();
  ServiceProcess svc(Ini(port, demo.UserDirectoryFile()));
  svc.StartOnTerminal();
  ASSERT_TRUE(svc.WaitForOutput("Press ESC")) << svc.Output();

  for (int i = 0; i < 5; ++i) {
    auto wrong = HttpPost(port, "/user/login", R"({"Utente":"mario","Password":"Sbagliata-7"})");
    ASSERT_EQ(wrong.status, 200);
    EXPECT_EQ(wrong.Json()["Status"], "0");
    EXPECT_EQ(wrong.Json()["Messaggio"], "") << "a plain wrong password, attempt " << i + 1;
  }

  // The user directory is out of reach now: a login that touched it would
  // fail with HTTP 500. The held-back name is refused without it.
  std::ofstream(svc.Folder() / "ParametriCorvanTerm.ini", std::ios::trunc)
      << Ini(port, (demo.Folder() / "nessuno" / "USER.FDB").string());
  auto held = HttpPost(port, "/user/login", R"({"Utente":"MARIO","Password":"mario"})");
  ASSERT_EQ(held.status, 200) << held.body;
  EXPECT_EQ(held.Json()["Status"], "0");
  EXPECT_EQ(held.Json()["UserId"], 0);
  EXPECT_EQ(held.Json()["Messaggio"], "Troppi tentativi di accesso: riprovare tra 1 secondi");
  // Another name from the same address is not held back: it reaches the
  // (unreachable) directory.
  EXPECT_EQ(HttpPost(port, "/user/login", R"({"Utente":"luigi","Password":"x"})").status, 500);

  std::ofstream(svc.Folder() / "ParametriCorvanTerm.ini", std::ios::trunc) << Ini(port, demo.UserDirectoryFile());
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // the back-off of 1 s
  auto ok = HttpPost(port, "/user/login", R"({"Utente":"mario","Password":"mario"})");
  EXPECT_EQ(ok.Json()["Status"], "1") << ok.body;
  // Cleared: the next wrong password is a plain one again.
  auto again = HttpPost(port, "/user/login", R"({"Utente":"mario","Password":"Sbagliata-7"})");
  EXPECT_EQ(again.Json()["Messaggio"], "");

  svc.Type("\x1b");
  EXPECT_EQ(svc.WaitForExit(), 0);
  std::ifstream in(svc.Folder() / "logs" / "corvantermsrv.log");
  std::stringstream log;
  log << in.rdbuf();
  EXPECT_NE(log.str().find("127.0.0.1: logins held back 1 s after 5 failed attempts in a row"), std::string::npos)
      << log.str();
  EXPECT_EQ(log.str().find("Sbagliata"), std::string::npos) << "never the password";
}

}  // namespace
}  // namespace corvan
