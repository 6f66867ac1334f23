// The user, goods-receipt and location routes end to end: the real executable
// on a terminal, on a copy of the demo databases, checked by its replies and by
// the rows it writes.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "support/DemoDatabases.h"
#include "support/HttpCall.h"
#include "support/ServiceProcess.h"
#include "support/ServizioSuDemo.h"

namespace corvan {
namespace {

using test::DemoDatabases;
using test::Exec;
using test::HttpPost;
using test::QueryText;
using test::ServiceProcess;
using Json = nlohmann::ordered_json;

// The fixtures here put a login step on top of the demo service, and the tests post to its routes
// and compare replies with exact texts or fields. LoginTest runs a table of credentials, while
// WarehouseRoutesTest runs each walk once per attachment mode. Most walks log in first, because
// the routes answer 403 until then, and then read the databases directly to see what was stored.
// One last test stands apart from the fixtures and starts its own service with a user directory
// that cannot be reached.
class ServizioMagazzino : public test::ServizioSuDemo {
 protected:
  // The reply comes back unjudged, so refused logins can be compared too; a test that needs the
  // routes open asserts Status "1" itself.
  Json Login(const std::string& user, const std::string& password) {
    return PostJson("/user/login", {{"Utente", user}, {"Password", password}});
  }
};

// The routes below run twice: with attachments kept between requests (the
// default) and with one attachment per request ("RiusoConnessioni=0"); the
// same replies and the same rows are expected both ways.
enum class Attachments { Kept, PerRequest };

class WarehouseRoutesTest : public ServizioMagazzino, public ::testing::WithParamInterface<Attachments> {
 protected:
  void SetUp() override {
    // The tests never start the service themselves, so it comes up in the base SetUp and the extra
    // settings line has to be in place before that call. Kept adds no line and so runs on the
    // default.
    if (GetParam() == Attachments::PerRequest) impostazioniAggiunte_ = "RiusoConnessioni=0\r\n";
    ServizioMagazzino::SetUp();
  }
};

// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores. The reply is the whole JSON text, member order included.
struct LoginCase {
  const char* name;
  std::string user;
  std::string password;
  const char* reply;
};
// GoogleTest finds this overload by the argument's type; without it a failing case would be
// printed as the raw bytes of the struct.
void PrintTo(const LoginCase& c, std::ostream* os) { *os << c.name; }

// The name is compared without regard to case, the password with it: MARIO/mario gets in,
// mario/MARIO does not. An empty Ditta alone does not mean refusal, since Lucia logs in with
// Status "1" before choosing a company.
const LoginCase kLogins[] = {
    {"exact", "MARIO", "mario", R"({"Status":"1","Messaggio":"","UserId":1,"Ditta":"DEMO"})"},
    {"name_in_other_case", "mario", "mario", R"({"Status":"1","Messaggio":"","UserId":1,"Ditta":"DEMO"})"},
    {"no_company_chosen_yet", "Lucia", "lucia", R"({"Status":"1","Messaggio":"","UserId":2,"Ditta":""})"},
    {"password_in_other_case", "mario", "MARIO", R"({"Status":"0","Messaggio":"","UserId":0,"Ditta":""})"},
    {"wrong_password", "mario", "x", R"({"Status":"0","Messaggio":"","UserId":0,"Ditta":""})"},
    {"unknown_user", "nessuno", "mario", R"({"Status":"0","Messaggio":"","UserId":0,"Ditta":""})"},
    // Texts the user directory cannot hold: not valid, as a wrong password,
    // and no database error in the reply.
    {"emoji_in_name", "mario\U0001F600", "mario", R"({"Status":"0","Messaggio":"","UserId":0,"Ditta":""})"},
    {"emoji_in_password", "mario", "mario\U0001F600", R"({"Status":"0","Messaggio":"","UserId":0,"Ditta":""})"},
    {"name_outside_the_character_set", "\u9A6C\u91CC\u5965", "mario",
     R"({"Status":"0","Messaggio":"","UserId":0,"Ditta":""})"},
    {"password_of_70000_characters", "mario", std::string(70000, 'm'),
     R"({"Status":"0","Messaggio":"","UserId":0,"Ditta":""})"},
    {"name_of_70000_characters", std::string(70000, 'M'), "mario",
     R"({"Status":"0","Messaggio":"","UserId":0,"Ditta":""})"},
    // The comparison ignores trailing blanks, however many.
    {"password_and_70000_trailing_blanks", "mario", "mario" + std::string(70000, ' '),
     R"({"Status":"1","Messaggio":"","UserId":1,"Ditta":"DEMO"})"},
};

class LoginTest : public ServizioMagazzino, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(LoginTest, Answers) {
  const auto& c = GetParam();
  // Comparing the dumped text also checks the member order and the types: Status is the string
  // "1", UserId the number 1.
  EXPECT_EQ(Login(c.user, c.password).dump(), c.reply);
}

INSTANTIATE_TEST_SUITE_P(Cases, LoginTest, ::testing::ValuesIn(kLogins),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(WarehouseRoutesTest, EveryRouteIsRefusedBeforeLoginAndServedAfter) {
  // The same bodies are sent before and after the login, so the login is the only difference
  // between 403 and 200. Only the HTTP status is checked; the Status inside the reply may still
  // report a business refusal.
  const std::pair<const char*, Json> routes[] = {
      {"/user/ditte", {{"UserId", 1}}},
      {"/user/settaDitta", {{"UtenteId", 1}, {"Ditta", "DEMO"}}},
      {"/CheckCarico/IDDDT", {{"UtenteId", 1}, {"Ditta", "DEMO"}, {"IDDDT", 1}}},
      {"/CheckCarico/Barcode",
       {{"UtenteId", 1}, {"Ditta", "DEMO"}, {"Barcode", "ART001"}, {"Data", "12/03/2025"}, {"Linea", "DCA"}}},
      {"/PosizArticoli/AssegnaUbicazione", {{"UtenteId", 1}, {"Ditta", "DEMO"}, {"Articolo", "ART001"}}},
  };
  for (const auto& [path, body] : routes) EXPECT_EQ(Post(path, body).status, 403) << path;
  // The refused scan must leave no trace: the log still holds just the one row of the demo data.
  // The unique_ptr turns the returned Database into an object that can be passed by reference and
  // is gone after this statement.
  EXPECT_EQ(QueryText(*std::make_unique<Database>(demo_.OpenCompany()), "SELECT COUNT(*) FROM LOGCHECKCARICO"), "1");

  ASSERT_EQ(Login("mario", "mario")["Status"], "1");
  for (const auto& [path, body] : routes) EXPECT_EQ(Post(path, body).status, 200) << path;
}

TEST_P(WarehouseRoutesTest, DuplicateUsersCannotLogIn) {
  Database users = demo_.OpenUserDirectory();
  // Differs from user 1 at most in the case of the name and has the same password, so either
  // spelling below matches two users.
  Exec(users, "INSERT INTO UTENTI (CODICE, NOMEUTENTE, PWDUTENTE) VALUES (7, 'Mario', 'mario')");
  // Unlike a wrong password, this refusal still carries UserId 1 and a company, so a caller must
  // go by Status and not by UserId.
  EXPECT_EQ(Login("MARIO", "mario").dump(), R"({"Status":"0","Messaggio":"","UserId":1,"Ditta":"DEMO"})");
  EXPECT_EQ(PostJson("/user/login", {{"Utente", "mario"}, {"Password", "mario"}})["Status"], "0");
}

TEST_P(WarehouseRoutesTest, CompaniesAndCompanyChoice) {
  ASSERT_EQ(Login("mario", "mario")["Status"], "1");
  // The inactive company of the user's parameters is left out.
  EXPECT_EQ(PostJson("/user/ditte", {{"UserId", 1}}).dump(), R"({"Status":"1","Messaggio":"","Ditte":["DEMO"]})");

  // The choice is accepted although the list above offers only DEMO; the next login shows that it
  // was stored in the user's record.
  EXPECT_EQ(PostJson("/user/settaDitta", {{"UtenteId", 1}, {"Ditta", "ALTRA DITTA"}}).dump(),
            R"({"Status":"1","Messaggio":""})");
  EXPECT_EQ(Login("mario", "mario")["Ditta"], "ALTRA DITTA");

  // A user without parameters has no companies: no "Ditte" member at all.
  Database users = demo_.OpenUserDirectory();
  Exec(users, "INSERT INTO UTENTI (CODICE, NOMEUTENTE, PWDUTENTE) VALUES (9, 'NUOVO', 'n')");
  ASSERT_EQ(Login("nuovo", "n")["UserId"], 9);
  EXPECT_EQ(PostJson("/user/ditte", {{"UserId", 9}}).dump(), R"({"Status":"1","Messaggio":""})");
}

// Terminals choosing a company for one user at the same moment: every choice
// is answered done, and the one that stands is the last committed, which is
// the last choice of one of the terminals (each sends its own one after the
// other).
TEST_P(WarehouseRoutesTest, CompanyChoicesAtOnceAllSucceedAndTheLastStands) {
  ASSERT_EQ(Login("mario", "mario")["Status"], "1");
  constexpr int kTerminals = 4;
  constexpr int kChoices = 25;
  // One list per terminal: each thread writes only to its own, so no lock is needed, and they are
  // read after the joins.
  std::vector<std::string> failures[kTerminals];
  std::vector<std::thread> terminals;
  for (int t = 0; t < kTerminals; ++t) {
    // The terminal number is captured by value because the loop goes on changing it; the rest is
    // by reference and outlives the threads, which are joined below.
    terminals.emplace_back([&, t] {
      for (int i = 0; i < kChoices; ++i) {
        const Json body = {{"UtenteId", 1}, {"Ditta", "T" + std::to_string(t) + "-" + std::to_string(i)}};
        const auto reply = Post("/user/settaDitta", body);
        // The body is parsed only after a 200, since an error reply need not have a Status.
        if (reply.status != 200 || reply.Json()["Status"] != "1")
          failures[t].push_back(std::to_string(reply.status) + " " + reply.body);
      }
    });
  }
  for (auto& terminal : terminals) terminal.join();
  // The text after << is evaluated only when the check fails, so element 0 is read only when it
  // exists.
  for (int t = 0; t < kTerminals; ++t) EXPECT_EQ(failures[t].size(), 0u) << "terminal " << t << ": " << failures[t][0];

  Database users = demo_.OpenUserDirectory();
  const std::string stored = QueryText(users, "SELECT DITTA FROM UTENTI WHERE CODICE = 1");
  std::vector<std::string> lasts;
  // The candidates are T0-24 to T3-24. A stored T2-13, say, would mean that an earlier choice had
  // overwritten a later one.
  for (int t = 0; t < kTerminals; ++t) lasts.push_back("T" + std::to_string(t) + "-" + std::to_string(kChoices - 1));
  EXPECT_NE(std::find(lasts.begin(), lasts.end(), stored), lasts.end()) << stored;
}

TEST_P(WarehouseRoutesTest, GoodsReceiptWalk) {
  ASSERT_EQ(Login("mario", "mario")["Status"], "1");
  Json base = {{"UtenteId", 1}, {"Ditta", "DEMO"}};

  Json open = base;
  open["IDDDT"] = 1;
  Json doc = PostJson("/CheckCarico/IDDDT", open);
  EXPECT_EQ(doc["Status"], "1");
  EXPECT_EQ(doc["Data"], "12/03/2025");
  EXPECT_EQ(doc["TotArticoli"], 4);
  EXPECT_EQ(doc["ArticoliSparati"], 1);
  // rfind from position 0 tests the prefix only: it gives 0 when the message starts with this text
  // and npos otherwise.
  EXPECT_EQ(doc["Messaggio"].get<std::string>().rfind("SELECT COUNT(*) AS TOT_ARTICOLI FROM(\r\n", 0), 0u);

  // The date comes back as it went out.
  Json scan = base;
  // Date, number and line are taken from the opening reply, because they tie the scan to that
  // delivery note.
  scan.update({{"Barcode", "ART001"}, {"BarcodePrec", ""}, {"Data", doc["Data"]}, {"Numero", doc["Numero"]},
               {"Linea", doc["Linea"]}, {"ArticoliSparati", doc["ArticoliSparati"]}});
  // The first scan only recognises the article: Status "3" asks for a second one, and the returned
  // BarcodePrec has to be sent along with it.
  Json first = PostJson("/CheckCarico/Barcode", scan);
  EXPECT_EQ(first["Status"], "3");
  EXPECT_EQ(first["BarcodePrec"], "ART001");

  // The article's other code, sent with ART001 as the previous one, confirms it, and the count
  // goes from 1 to 2.
  scan["Barcode"] = "8001234567895";
  scan["BarcodePrec"] = first["BarcodePrec"];
  Json second = PostJson("/CheckCarico/Barcode", scan);
  EXPECT_EQ(second["Status"], "1");
  EXPECT_EQ(second["StatusC"], "OK");
  EXPECT_EQ(second["ArticoliSparati"], 2);

  // Repeating the identical request is answered as a repetition, and the query below shows that it
  // adds no second OK row.
  Json again = PostJson("/CheckCarico/Barcode", scan);
  EXPECT_EQ(again["Status"], "-3");
  EXPECT_EQ(again["StatusC"], "RIP");

  Database company = demo_.OpenCompany();
  // Expected is one row, by operator 1 (the UtenteId sent), with 12/03/2025 stored as 12 March:
  // the day comes first in the requests.
  EXPECT_EQ(QueryText(company, "SELECT COUNT(*) || ':' || MIN(OPERATORE) || ':' || MIN(DATADDT) FROM "
                               "LOGCHECKCARICO WHERE CODICE = 'ART001' AND ESTENSIONE IS NULL AND STATUS = 'OK'"),
            "1:1:2025-03-12");
}

TEST_P(WarehouseRoutesTest, MissingCompanyAndUnreadableInput) {
  ASSERT_EQ(Login("mario", "mario")["Status"], "1");
  for (const char* path : {"/CheckCarico/IDDDT", "/CheckCarico/Barcode", "/PosizArticoli/AssegnaUbicazione"}) {
    // A missing company is answered with 200 and plain text rather than JSON, hence Post and a
    // comparison of the raw body.
    auto r = Post(path, {{"UtenteId", 1}});
    EXPECT_EQ(r.status, 200) << path;
    EXPECT_EQ(r.body, "Ditta mancante") << path;
  }
  auto noArchive = Post("/CheckCarico/IDDDT", {{"UtenteId", 1}, {"Ditta", "SCONOSCIUTA"}, {"IDDDT", 1}});
  EXPECT_EQ(noArchive.status, 500);
  // Failures on the server carry the exception's class name in brackets in the HTTP reason, which
  // tells one 500 from another.
  EXPECT_NE(noArchive.reason.find("[corvan::CompanyDatabaseError]"), std::string::npos) << noArchive.reason;

  // The date is written year first, while the route reads day/month/year.
  auto badDate = Post("/CheckCarico/Barcode", {{"UtenteId", 1},
                                               {"Ditta", "DEMO"},
                                               {"Barcode", "ART001"},
                                               {"Data", "2025-03-12"},
                                               {"Numero", "B-4711"},
                                               {"Linea", "DCA"}});
  EXPECT_EQ(badDate.status, 500);
  EXPECT_NE(badDate.reason.find("[corvan::DataDocumentoError]"), std::string::npos) << badDate.reason;
}

TEST_P(WarehouseRoutesTest, LocationAssignmentUsesTheUsersCurrentWarehouse) {
  ASSERT_EQ(Login("mario", "mario")["Status"], "1");
  ASSERT_EQ(Login("lucia", "lucia")["Status"], "1");
  Database company = demo_.OpenCompany();
  // Every row of the article starts from the same locations, so any later difference shows which
  // row a request touched.
  Exec(company, "UPDATE PROGMAG SET UBICAZIONE = 'A01,B02' WHERE CODICE = 'ART001'");

  Json add = {{"UtenteId", 1}, {"Ditta", "DEMO"}, {"Articolo", "ART001"}, {"Ubicazione", "C03"}, {"Aggiungi", true}};
  EXPECT_EQ(PostJson("/PosizArticoli/AssegnaUbicazione", add).dump(), R"({"Status":"1","Messaggio":""})");
  // Without Aggiungi the request would replace filled locations, so it gets a question and changes
  // nothing. The question names A01,B02 without C03, so user 2 is on another row than user 1.
  Json ask = {{"UtenteId", 2}, {"Ditta", "DEMO"}, {"Articolo", "ART001"}, {"Ubicazione", "Z9"}};
  EXPECT_EQ(PostJson("/PosizArticoli/AssegnaUbicazione", ask).dump(),
            R"({"Status":"-4","Messaggio":"Confermare cambio ubicazione da A01,B02 a Z9?"})");

  // Only 1/2 gained C03: the other opening of warehouse 1 and the row of warehouse 2 stay as they
  // were.
  EXPECT_EQ(QueryText(company, "SELECT LIST(MAGAZZINO || '/' || IDAPERTURA || '=' || UBICAZIONE, ' ') FROM "
                               "(SELECT * FROM PROGMAG WHERE CODICE = 'ART001' ORDER BY MAGAZZINO, IDAPERTURA)"),
            "1/1=A01,B02 1/2=A01,B02,C03 2/3=A01,B02");
  // The newest log row is still user 1's addition, so the unanswered question was not logged as a
  // move.
  EXPECT_EQ(QueryText(company, "SELECT FIRST 1 OPERATORE || ':' || UBICAZIONE || ':' || ARTICOLO FROM "
                               "LOG_POSIZIONAMENTI_S ORDER BY ID DESC"),
            "1:C03:ART001");

  // Without a current warehouse the user works on warehouse 0, which has nothing.
  Database users = demo_.OpenUserDirectory();
  Exec(users, "DELETE FROM TABPELK WHERE UTENTE = 2 AND PARAMETRO = 'MagazzinoCorrente'");
  EXPECT_EQ(PostJson("/PosizArticoli/AssegnaUbicazione", ask)["Status"], "-2");
}

TEST(WarehouseRoutesDirectoryTest, UnreachableUserDirectoryIs500) {
  DemoDatabases demo;
  // Port 0 lets the system pick a free port, read back below. The service must start even with
  // this path; the failure shows only at the login.
  ServiceProcess svc("[CONFIG]\r\nPorta=0\r\nPercorsoDatabase=/nonexistent-folder/USER.FDB\r\n");
  svc.StartOnTerminal();
  const std::uint16_t port = svc.ListeningPort();
  ASSERT_NE(port, 0) << svc.Output();
  ASSERT_TRUE(svc.WaitForOutput("Press ESC"));
  auto r = HttpPost(port, "/user/login", R"({"Utente":"mario","Password":"mario"})");
  EXPECT_EQ(r.status, 500);
  EXPECT_NE(r.Json()["message"].get<std::string>().size(), 0u);
  // Escape ends the service, and exit code 0 shows that the failed login did not spoil an orderly
  // stop.
  svc.Type("\x1b");
  EXPECT_EQ(svc.WaitForExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Attachments, WarehouseRoutesTest, ::testing::Values(Attachments::Kept, Attachments::PerRequest),
                         [](const auto& info) -> std::string { return info.param == Attachments::Kept ? "Kept" : "PerRequest"; });

}  // namespace
}  // namespace corvan
