// Retries with an "Idempotency-Key" header, end to end: the real executable on
// a copy of the demo databases. A request and its retry with one key book
// once (checked in the rows), the retry's reply is the first one's bytes with
// "Idempotency-Replayed: true", the key with another body or a malformed key
// is refused, and a process that dies after the work and before keeping its
// reply leaves a key whose retry is told to check the outcome.

#include <gtest/gtest.h>

#include <Poco/Exception.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/CodaCupsDiProva.h"
#include "support/HttpCall.h"
#include "support/ServiceProcess.h"
#include "support/ServizioSuDemo.h"

namespace corvan {
namespace {

using test::Exec;
using test::HttpResult;
using Json = nlohmann::ordered_json;
using Headers = std::vector<std::pair<std::string, std::string>>;

struct RetryCase {
  const char* name;
  const char* path;
  Json body;           // besides UtenteId 1 and Ditta DEMO, when it names no Ditta
  const char* effect;  // a query on the company database that shows one booking; empty: none to read
  std::vector<std::pair<const char*, Json>> prep = {};  // requests without key sent first
};
void PrintTo(const RetryCase& c, std::ostream* os) { *os << c.name; }

// The fast note of order ORC00002 opened, then with one ART002 scanned.
const std::pair<const char*, Json> kApriNota = {"/FastDDT/InputDoc", Json{{"SerDoc", "orc00002"}}};
const std::vector<std::pair<const char*, Json>> kNotaConArt002 = {
    kApriNota, {"/FastDDT/InputArticolo", Json{{"SerDoc", "ORC00002"}, {"Barcode", "ART002"}, {"IdOrdine", 0}, {"IdDDT", 2}}}};

const RetryCase kRetries[] = {
    {"InventoryCount", "/Inventario/ConfermaQuantita", {{"Codice", "ART003"}, {"Estensione", "ROS"}, {"Quantita", 2}},
     "SELECT COUNT(*) || '/' || (SELECT COUNT(*) FROM MOVMAG) FROM LOGINVENTARIO"},
    {"NewNote", "/FastDDT/InputDoc/CreaDDT", {{"SerDoc", "ORC00001"}}, "SELECT COUNT(*) FROM DDT"},
    {"NoteScan", "/FastDDT/InputArticolo",
     {{"SerDoc", "ORC00002"}, {"Barcode", "kepo-1234a"}, {"IdOrdine", 0}, {"IdDDT", 2}},
     "SELECT COALESCE(CAST(SUM(QUANTITAINCIFRE) AS INTEGER), 0) FROM RIGHEDDT WHERE CODICEDOCUMENTO = 2",
     {kApriNota}},
    {"NoteChange", "/FastDDT/InputArticolo/ModificaQuantita",
     {{"SerDoc", "ORC00002"}, {"Barcode", "ART002"}, {"IdOrdine", 0}, {"IdDDT", 2}, {"Quantita", 6}},
     "SELECT COALESCE(CAST(SUM(QUANTITAINCIFRE) AS INTEGER), 0) || '/' || (SELECT CAST(QUANTITAEVASA AS INTEGER) "
     "FROM MOVORD WHERE ID = 5) FROM RIGHEDDT WHERE CODICEDOCUMENTO = 2",
     kNotaConArt002},
    {"NoteRemoval", "/FastDDT/InputArticolo/Elimina",
     {{"SerDoc", "ORC00002"}, {"Barcode", "ART002"}, {"IdOrdine", 0}, {"IdDDT", 2}},
     "SELECT COUNT(*) FROM RIGHEDDT WHERE CODICEDOCUMENTO = 2",
     kNotaConArt002},
    {"PreUnloadCheck", "/FastDDT/InputDoc/CheckPreScarico", {{"IdDDT", 2}},
     "SELECT COUNT(*) FROM MOVMAG WHERE RIFIDDOC = 2",
     kNotaConArt002},
    {"NoteOpening", "/FastDDT/InputDoc", {{"SerDoc", "orc00002"}}, "SELECT COUNT(*) FROM DDT"},
    {"GoodsReceiptScan", "/CheckCarico/Barcode",
     {{"Barcode", "8001234567895"}, {"BarcodePrec", "ART001"}, {"Data", "12/03/2025"}, {"Numero", "B-4711"},
      {"Linea", "DCA"}, {"ArticoliSparati", 1}},
     "SELECT COUNT(*) FROM LOGCHECKCARICO",
     {{"/CheckCarico/Barcode", Json{{"Barcode", "ART001"}, {"BarcodePrec", ""}, {"Data", "12/03/2025"},
                                     {"Numero", "B-4711"}, {"Linea", "DCA"}, {"ArticoliSparati", 1}}}}},
    {"LocationAssignment", "/PosizArticoli/AssegnaUbicazione",
     {{"Articolo", "ART002"}, {"Ubicazione", "R1"}, {"Aggiungi", true}}, "SELECT COUNT(*) FROM LOG_POSIZIONAMENTI_S"},
    {"CompanyChoice", "/user/settaDitta", {{"Ditta", "ALTRA DITTA"}}, ""},
};

class IdempotenzaTest : public test::ServizioSuDemo {
 protected:
  Json Corpo(Json body) const {
    body["UtenteId"] = 1;
    if (!body.contains("Ditta")) body["Ditta"] = "DEMO";
    return body;
  }
  HttpResult ConChiave(const std::string& path, const Json& body, const std::string& chiave) {
    return test::HttpPostWithHeaders(port_, path, Corpo(body).dump(), {{"Idempotency-Key", chiave}});
  }
  std::string Effetto(const char* sql) { return *sql ? Q(sql) : std::string(); }
};

class RetryTest : public IdempotenzaTest, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(RetryTest, BooksOnceAndAnswersTheSameBytes) {
  const RetryCase& c = GetParam();
  Login();
  for (const auto& [path, body] : c.prep) ASSERT_EQ(Post(path, Corpo(body)).status, 200) << path;
  const std::string prima = Effetto(c.effect);

  const HttpResult first = ConChiave(c.path, c.body, "chiave-" + std::string(c.name));
  ASSERT_EQ(first.status, 200) << first.reason;
  EXPECT_EQ(first.Header("Idempotency-Replayed"), "");
  const std::string dopo = Effetto(c.effect);
  if (*c.effect) {
    EXPECT_NE(dopo, prima) << "the first request booked nothing; reply " << first.body;
  }

  for (int giro = 0; giro < 2; ++giro) {
    const HttpResult retry = ConChiave(c.path, c.body, "chiave-" + std::string(c.name));
    EXPECT_EQ(retry.status, first.status);
    EXPECT_EQ(retry.reason, first.reason);
    EXPECT_EQ(retry.contentType, first.contentType);
    EXPECT_EQ(retry.body, first.body);
    EXPECT_EQ(retry.Header("Idempotency-Replayed"), "true");
  }
  EXPECT_EQ(Effetto(c.effect), dopo);

  // The key once more, with another body: refused, nothing booked.
  Json altro = c.body;
  altro["Nota"] = "un altro corpo";
  const HttpResult rifiutata = ConChiave(c.path, altro, "chiave-" + std::string(c.name));
  EXPECT_EQ(rifiutata.status, 422) << rifiutata.body;
  EXPECT_NE(rifiutata.Json()["message"].get<std::string>().find("another request body"), std::string::npos)
      << rifiutata.body;
  EXPECT_EQ(Effetto(c.effect), dopo);

  // Another key is another request: it runs.
  const HttpResult nuova = ConChiave(c.path, c.body, "altra-chiave-" + std::string(c.name));
  EXPECT_EQ(nuova.status, 200);
  EXPECT_EQ(nuova.Header("Idempotency-Replayed"), "");
}

INSTANTIATE_TEST_SUITE_P(Routes, RetryTest, ::testing::ValuesIn(kRetries),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(IdempotenzaTest, WithoutTheHeaderEveryRequestBooks) {
  Login();
  const Json body = {{"Codice", "ART003"}, {"Estensione", "ROS"}, {"Quantita", 2}};
  const std::string prima = Q("SELECT COUNT(*) FROM LOGINVENTARIO");
  for (int i = 0; i < 2; ++i) {
    const HttpResult r = Post("/Inventario/ConfermaQuantita", Corpo(body));
    EXPECT_EQ(r.Json()["Status"], "0") << r.body;
    EXPECT_EQ(r.Header("Idempotency-Replayed"), "");
  }
  EXPECT_EQ(std::stoi(Q("SELECT COUNT(*) FROM LOGINVENTARIO")), std::stoi(prima) + 2);
}

struct BadKeyCase {
  const char* name;
  Headers headers;
  // A control character is not a header value at all: the framing refuses
  // the request before any route sees it, whichever route it names.
  bool malformedHeader = false;
};
void PrintTo(const BadKeyCase& c, std::ostream* os) { *os << c.name; }

const BadKeyCase kBadKeys[] = {
    {"Empty", {{"Idempotency-Key", ""}}},
    {"TooLong", {{"Idempotency-Key", std::string(256, 'k')}}},
    {"Blank", {{"Idempotency-Key", "due parole"}}},
    {"NotAscii", {{"Idempotency-Key", "chiave-\xc3\xa8"}}},
    {"Control", {{"Idempotency-Key", "chiave\x01"}}, true},
    {"TwoHeaders", {{"Idempotency-Key", "uno"}, {"Idempotency-Key", "due"}}},
};

class BadKeyTest : public IdempotenzaTest, public ::testing::WithParamInterface<BadKeyCase> {};

TEST_P(BadKeyTest, RefusedWith400AndNothingBooked) {
  Login();
  const Json body = Corpo({{"Codice", "ART003"}, {"Estensione", "ROS"}, {"Quantita", 2}});
  const std::string prima = Q("SELECT COUNT(*) FROM LOGINVENTARIO");
  const HttpResult r = test::HttpPostWithHeaders(port_, "/Inventario/ConfermaQuantita", body.dump(), GetParam().headers);
  EXPECT_EQ(r.status, 400) << r.body;
  if (!GetParam().malformedHeader)
    EXPECT_NE(r.Json()["message"].get<std::string>().find("Idempotency-Key"), std::string::npos) << r.body;
  EXPECT_EQ(Q("SELECT COUNT(*) FROM LOGINVENTARIO"), prima);
  // A route that writes nothing does not read the header.
  const HttpResult lettura = test::HttpPostWithHeaders(
      port_, "/Inventario/InfoArtSuppl", Corpo({{"Codice", "ART003"}, {"Estensione", "ROS"}}).dump(),
      GetParam().headers);
  EXPECT_EQ(lettura.status, GetParam().malformedHeader ? 400 : 200) << lettura.body;
}

INSTANTIATE_TEST_SUITE_P(Cases, BadKeyTest, ::testing::ValuesIn(kBadKeys),
                         [](const auto& info) { return std::string(info.param.name); });

// A label print and its retry: the labels come out once.
class EtichetteTest : public IdempotenzaTest {
 protected:
  void SetUp() override {
    if (!test::SchedulerDiProva())
      GTEST_SKIP() << "no private CUPS scheduler: run eval \"$(scripts/cups-server.sh start)\" first";
    setenv("CUPS_SERVER", test::SchedulerDiProva()->c_str(), 1);
    IdempotenzaTest::SetUp();
    coda_ = std::make_unique<test::CodaCupsDiProva>(*test::SchedulerDiProva(), "Etichette");
    std::ofstream(demo_.Folder() / "bin" / "Report" / "StEticArt13.txt", std::ios::binary)
        << "N\r\n<CODICE>|<DESCRIZIONE2>|<QFC>\r\nP1\r\n";
    Exec(*std::make_unique<Database>(demo_.OpenCompany()),
         "UPDATE TABX SET TESTO = '0' WHERE NOME = 'RiportaDataEtichetteArt'");
  }
  void TearDown() override {
    coda_.reset();
    IdempotenzaTest::TearDown();
    unsetenv("CUPS_SERVER");
  }
  std::unique_ptr<test::CodaCupsDiProva> coda_;
};

TEST_F(EtichetteTest, ALabelPrintAndItsRetryPrintOnce) {
  Login();
  const Json body = {{"Codice", "ART001"}, {"QtaConf", 6}, {"NumeroEtichette", 2}, {"Descrizione", "ignorata"}};
  const HttpResult first = ConChiave("/Inventario/StampaEtichetta", body, "etichette-1");
  ASSERT_EQ(first.Json()["Status"], "0") << first.body;
  ASSERT_EQ(coda_->Lavori(2).size(), 2u);
  const HttpResult retry = ConChiave("/Inventario/StampaEtichetta", body, "etichette-1");
  EXPECT_EQ(retry.body, first.body);
  EXPECT_EQ(retry.Header("Idempotency-Replayed"), "true");
  // A third job would come within moments of the retry's reply; none does.
  const auto lavori = coda_->Lavori(3, std::chrono::seconds(3));
  EXPECT_EQ(lavori.size(), 2u);
  for (const auto& l : lavori) EXPECT_EQ(l, "N\r\nART001|Acciaio zincato - conf. 100 pezzi|6\r\nP1\r\n");
}

#ifdef CORVAN_PUNTI_DI_PROVA
// The process dies after the count committed and before its reply was kept
// (the crash point of test builds); the retry, on a new process, is told to
// check the outcome and books nothing more.
class ProcessoUccisoTest : public IdempotenzaTest {
 protected:
  void SetUp() override {
    setenv("CORVAN_PROVA_MUORI_PRIMA_DELLA_RISPOSTA", "1", 1);
    IdempotenzaTest::SetUp();
    unsetenv("CORVAN_PROVA_MUORI_PRIMA_DELLA_RISPOSTA");
  }
};

TEST_F(ProcessoUccisoTest, TheRetryAsksToCheckTheOutcome) {
  Login();
  const Json body = {{"Codice", "ART003"}, {"Estensione", "ROS"}, {"Quantita", 2}};
  const std::string prima = Q("SELECT COUNT(*) FROM LOGINVENTARIO");
  EXPECT_THROW(ConChiave("/Inventario/ConfermaQuantita", body, "chiave-uccisa"), Poco::Exception);
  ASSERT_TRUE(svc_->WaitForExit(std::chrono::seconds(30)).has_value());
  EXPECT_TRUE(!svc_->Running());
  const std::string dopo = Q("SELECT COUNT(*) FROM LOGINVENTARIO");
  ASSERT_EQ(std::stoi(dopo), std::stoi(prima) + 1) << "the count did not commit before the crash point";

  // A new process on the same databases, without the crash point.
  svc_ = std::make_unique<test::ServiceProcess>("[CONFIG]\r\nPorta=0\r\nPercorsoDatabase=" + demo_.UserDirectoryFile() +
                                                "\r\n");
  svc_->StartOnTerminal();
  port_ = svc_->ListeningPort();
  ASSERT_NE(port_, 0) << svc_->Output();
  ASSERT_TRUE(svc_->WaitForOutput("Press ESC")) << svc_->Output();
  Login();
  for (int giro = 0; giro < 2; ++giro) {
    const HttpResult retry = ConChiave("/Inventario/ConfermaQuantita", body, "chiave-uccisa");
    ASSERT_EQ(retry.status, 200) << retry.body;
    const Json r = retry.Json();
    EXPECT_EQ(r["Status"], "-1") << retry.body;
    EXPECT_NE(r["Messaggio"].get<std::string>().find("check its outcome"), std::string::npos) << retry.body;
  }
  EXPECT_EQ(Q("SELECT COUNT(*) FROM LOGINVENTARIO"), dopo);
}
#endif

}  // namespace
}  // namespace corvan
