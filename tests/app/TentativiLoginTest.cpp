// Password guessing against the real executable: after five wrong passwords
// in a row a user name is held back from that address without any database
// work, and the right password after the back-off works again; the spellings
// that the login cannot tell apart are one name; twenty failures of one name
// from many addresses hold it back for every address.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/DemoDatabases.h"
#include "support/HttpCall.h"
#include "support/Prometheus.h"
#include "support/ServiceProcess.h"

namespace corvan {
namespace {

using test::DemoDatabases;
using test::HttpPost;
using test::HttpPostFrom;
using test::HttpResult;
using test::ServiceProcess;
using Json = nlohmann::json;

// Any free port: the test reads it from what the service prints.
std::string Ini(const std::string& userDirectory, const std::string& more = {}) {
  return "[CONFIG]\r\nPorta=0\r\nPercorsoDatabase=" + userDirectory + "\r\n" + more;
}

std::string LoginBody(const std::string& name, const std::string& password) {
  return Json{{"Utente", name}, {"Password", password}}.dump();
}

bool Refused(const HttpResult& reply) {
  const std::string message = reply.Json().value("Messaggio", "");
  return message.rfind("Troppi tentativi di accesso: riprovare tra ", 0) == 0;
}

std::string ReadLog(const ServiceProcess& svc) {
  std::ifstream in(svc.Folder() / "logs" / "corvantermsrv.log");
  std::stringstream log;
  log << in.rdbuf();
  return log.str();
}

// Wrong passwords until `failures` of them have reached the directory, each
// from the address `from(i)` gives and under the spelling `name(i)` gives
// (i counts every attempt). An attempt refused by a back-off is sent again a
// moment later; the refusals are counted in `refused`.
template <class From, class Name>
void FailUntil(std::uint16_t port, int failures, From from, Name name, int& refused) {
  int counted = 0;
  for (int i = 0; counted < failures; ++i) {
    ASSERT_LT(i, 1000) << "the back-offs never ended";
    const HttpResult reply = HttpPostFrom(port, from(i), "/user/login", LoginBody(name(i), "Sbagliata-7"));
    ASSERT_EQ(reply.status, 200) << reply.body;
    ASSERT_EQ(reply.Json()["Status"], "0") << reply.body;
    if (Refused(reply)) {
      ++refused;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } else {
      EXPECT_EQ(reply.Json()["Messaggio"], "") << reply.body;
      ++counted;
    }
  }
}

TEST(TentativiLoginTest, FiveWrongPasswordsHoldTheNameBackWithoutDatabaseWorkUntilTheBackOffEnds) {
  DemoDatabases demo;
  ServiceProcess svc(Ini(demo.UserDirectoryFile()));
  svc.StartOnTerminal();
  const std::uint16_t port = svc.ListeningPort();
  ASSERT_NE(port, 0) << svc.Output();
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
      << Ini((demo.Folder() / "nessuno" / "USER.FDB").string());
  auto held = HttpPost(port, "/user/login", R"({"Utente":"MARIO","Password":"mario"})");
  ASSERT_EQ(held.status, 200) << held.body;
  EXPECT_EQ(held.Json()["Status"], "0");
  EXPECT_EQ(held.Json()["UserId"], 0);
  EXPECT_EQ(held.Json()["Messaggio"], "Troppi tentativi di accesso: riprovare tra 1 secondi");
  // Another name from the same address is not held back: it reaches the
  // (unreachable) directory.
  EXPECT_EQ(HttpPost(port, "/user/login", R"({"Utente":"luigi","Password":"x"})").status, 500);

  std::ofstream(svc.Folder() / "ParametriCorvanTerm.ini", std::ios::trunc) << Ini(demo.UserDirectoryFile());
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

// The login compares names upper-cased and without trailing blanks: those
// spellings share one count, so guessing through "mario", "mario " and so on
// gets five tries in all, not five each.
TEST(TentativiLoginTest, SpellingsTheLoginCannotTellApartShareTheTries) {
  DemoDatabases demo;
  ServiceProcess svc(Ini(demo.UserDirectoryFile()));
  svc.StartOnTerminal();
  const std::uint16_t port = svc.ListeningPort();
  ASSERT_NE(port, 0) << svc.Output();
  ASSERT_TRUE(svc.WaitForOutput("Press ESC")) << svc.Output();

  // Seven failures under rotating spellings: the last starts a back-off of
  // 4 s, long enough for the cases below.
  const std::string spellings[] = {"mario", "mario ", "MARIO  ", "Mario", "mArIo" + std::string(30, ' ')};
  int refused = 0;
  FailUntil(
      port, 7, [](int) { return std::string("127.0.0.1"); }, [&](int i) { return spellings[i % 5]; }, refused);

  // With the directory out of reach, a login that is not held back fails with
  // HTTP 500; a held-back one is refused without it.
  std::ofstream(svc.Folder() / "ParametriCorvanTerm.ini", std::ios::trunc)
      << Ini((demo.Folder() / "nessuno" / "USER.FDB").string());
  struct Case {
    const char* name;
    std::string userName;
    bool held;
  };
  const Case cases[] = {
      {"same_spelling", "mario", true},
      {"upper_case_and_blanks", "MARIO   ", true},
      {"many_trailing_blanks", "Mario" + std::string(500, ' '), true},
      {"leading_blank", " mario", false},
      {"trailing_tab", "mario\t", false},
      {"trailing_no_break_space", "mario\u00a0", false},
      {"another_name", "luigi", false},
  };
  for (const Case& c : cases) {
    const HttpResult reply = HttpPost(port, "/user/login", LoginBody(c.userName, "mario"));
    if (c.held) {
      ASSERT_EQ(reply.status, 200) << c.name << ": " << reply.body;
      EXPECT_TRUE(Refused(reply)) << c.name << ": " << reply.body;
      EXPECT_EQ(reply.Json()["UserId"], 0) << c.name;
    } else {
      EXPECT_EQ(reply.status, 500) << c.name << ": reaches the directory";
    }
  }

  svc.Type("\x1b");
  EXPECT_EQ(svc.WaitForExit(), 0);
  EXPECT_NE(ReadLog(svc).find("127.0.0.1: logins held back 4 s after 7 failed attempts in a row"), std::string::npos)
      << ReadLog(svc);
}

// Guesses of one name spread over many addresses, one try each, so that no
// address is ever held back by its own count: from the twentieth failure the
// name is held back for every address, and the refusals are counted.
TEST(TentativiLoginTest, TwentyFailuresOfOneNameFromManyAddressesHoldItBackForEveryAddress) {
  DemoDatabases demo;
  ServiceProcess svc(Ini(demo.UserDirectoryFile(), "PortaAmministrazione=auto\r\n"));
  svc.StartOnTerminal();
  const std::uint16_t port = svc.ListeningPort();
  ASSERT_NE(port, 0) << svc.Output();
  const std::uint16_t adminPort = svc.AdminPort();
  ASSERT_NE(adminPort, 0) << svc.Output();
  ASSERT_TRUE(svc.WaitForOutput("Press ESC")) << svc.Output();

  // Twenty-two failures start a back-off of 4 s, long enough for the cases below.
  const std::string spellings[] = {"mario", "MARIO ", "Mario  "};
  int refused = 0;
  FailUntil(
      port, 22, [](int i) { return "127.0.1." + std::to_string(i + 1); }, [&](int i) { return spellings[i % 3]; },
      refused);

  std::ofstream(svc.Folder() / "ParametriCorvanTerm.ini", std::ios::trunc)
      << Ini((demo.Folder() / "nessuno" / "USER.FDB").string(), "PortaAmministrazione=auto\r\n");
  const HttpResult held = HttpPostFrom(port, "127.0.2.1", "/user/login", LoginBody("mario", "mario"));
  ASSERT_EQ(held.status, 200) << held.body;
  EXPECT_TRUE(Refused(held)) << "an address that never tried: " << held.body;
  EXPECT_EQ(held.Json()["Status"], "0");
  EXPECT_EQ(held.Json()["UserId"], 0);
  ++refused;
  EXPECT_EQ(HttpPostFrom(port, "127.0.2.1", "/user/login", LoginBody("luigi", "x")).status, 500)
      << "another name from that address reaches the directory";

  const HttpResult metrics = test::HttpGet(adminPort, "/metrics");
  ASSERT_EQ(metrics.status, 200);
  EXPECT_EQ(test::Esposizione::Leggi(metrics.body).Valore("corvan_logins_total", {{"result", "throttled"}}),
            refused);

  svc.Type("\x1b");
  EXPECT_EQ(svc.WaitForExit(), 0);
  const std::string log = ReadLog(svc);
  EXPECT_NE(log.find("127.0.1.20: logins of one name held back 1 s after 20 failed attempts from any address in 15 "
                     "minutes"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("in a row"), std::string::npos) << "no address was held back by its own count";
  EXPECT_EQ(log.find("Sbagliata"), std::string::npos) << "never the password";
  EXPECT_EQ(log.find("mario"), std::string::npos) << "never the name";
}

}  // namespace
}  // namespace corvan
