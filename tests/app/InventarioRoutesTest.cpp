// The inventory routes end to end: the real executable on a terminal, on a
// copy of the demo databases, checked by its replies and by the rows it
// writes. Labels go to a raw queue of the private CUPS scheduler
// (scripts/cups-server.sh); those tests skip without it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/Date.h"
#include "support/CodaCupsDiProva.h"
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

class InventarioRoutesTest : public test::ServizioSuDemo {
 protected:
  void SetUp() override {
    // The service reads the scheduler from CUPS_SERVER and shows times in
    // the zone of TZ.
    if (auto scheduler = test::SchedulerDiProva()) setenv("CUPS_SERVER", scheduler->c_str(), 1);
    // The test's own clock reads the same zone: localtime_r does not look
    // at TZ again by itself, tzset does.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    // Comes after the environment is set, because the service started here inherits it; a later
    // change would not reach the running process.
    ServizioSuDemo::SetUp();
  }
  void TearDown() override {
    // The service goes down first, then the environment is put back. The second tzset is needed
    // because unsetenv alone leaves the old zone in force in the test process.
    ServizioSuDemo::TearDown();
    unsetenv("TZ");
    tzset();
    unsetenv("CUPS_SERVER");
  }
};

// All of them get the same body in the first test, so it carries the fields of several routes at
// once.
const char* const kRotte[] = {"/Inventario/CheckConfigurazione", "/Inventario/ScansioneBarcode",
                              "/Inventario/InfoArtSuppl",        "/Inventario/ConfermaQuantita",
                              "/Inventario/RiepilogoQtaOrd",     "/Inventario/StampaEtichetta"};

TEST_F(InventarioRoutesTest, LoginJsonOnlyAndQuantitiesThatDoNotBind) {
  const Json body = {{"UtenteId", 1}, {"Ditta", "DEMO"}, {"Codice", "ART001"}, {"Quantita", 7}};
  for (const char* rotta : kRotte) EXPECT_EQ(Post(rotta, body).status, 403) << rotta;
  Login();
  for (const char* rotta : kRotte) {
    // These routes do not exist for a body that is not JSON, hence 404 and not an error about the
    // type. A charset parameter after the JSON type is accepted.
    EXPECT_EQ(Post(rotta, body, "text/plain").status, 404) << rotta;
    EXPECT_EQ(Post(rotta, body, "application/json; charset=utf-8").status, 200) << rotta;
  }
  // Fractional or beyond 32 bits: refused by the binding, nothing booked.
  const std::string movimenti = Q("SELECT COUNT(*) FROM MOVMAG");
  // The movements are counted after the loop above and not before it, because that loop also sends
  // a valid ConfermaQuantita. The whole numbers lie just outside 32 bits: 4294967296 would become
  // 0 if it were cut, and a count of 0 is valid.
  for (const Json& quantita : {Json(3.5), Json(4294967296LL), Json(-2147483649LL), Json("7")}) {
    Json cattivo = body;
    cattivo["Quantita"] = quantita;
    EXPECT_EQ(Post("/Inventario/ConfermaQuantita", cattivo).status, 500) << quantita.dump();
  }
  EXPECT_EQ(Q("SELECT COUNT(*) FROM MOVMAG"), movimenti);
}

struct ScanCase {
  const char* name;
  const char* barcode;
  const char* reply;  // without "InfoSuppl" when the article is found
};
// Makes a failure show the name of the case instead of the bytes of the struct.
void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

// Status 0 is one article found outright, 1 a list of candidates to choose from and -1 nothing.
// ART003ROS is the code ART003 followed by the extension ROS. SegnalaStampa is true only for the
// single candidate that has stock. The last barcode has 50 characters and comes back cut to 40 in
// the message.
const ScanCase kScansioni[] = {
    {"CodeAndExtension", "ART003ROS",
     R"({"Status":"0","Messaggio":"","Articolo":{"Codice":"ART003","Estensione":"ROS"},"SegnalaStampa":false})"},
    {"CodeWithoutExtension", "ART001",
     R"({"Status":"0","Messaggio":"","Articolo":{"Codice":"ART001","Estensione":""},"SegnalaStampa":false})"},
    {"ShortCodeOneCandidate", "12340",
     R"({"Status":"1","Messaggio":"","Articolo":null,"InfoSuppl":null,"SegnalaStampa":true,"Articoli":[{"Codice":"KEPO-1234A","Estensione":""}]})"},
    {"SeveralCandidatesWithStock", "art00",
     R"({"Status":"1","Messaggio":"","Articolo":null,"InfoSuppl":null,"SegnalaStampa":false,"Articoli":[{"Codice":"ART001","Estensione":""},{"Codice":"ART002","Estensione":""},{"Codice":"ART003","Estensione":"BLU"},{"Codice":"ART003","Estensione":"ROS"},{"Codice":"ART004","Estensione":""}]})"},
    {"OneCandidateWithoutStock", "1234B",
     R"({"Status":"1","Messaggio":"","Articolo":null,"InfoSuppl":null,"SegnalaStampa":false,"Articoli":[{"Codice":"KEPO-1234B","Estensione":""}]})"},
    {"NoMatch", "XYZ",
     R"({"Status":"-1","Messaggio":"Il barcode \"XYZ\" non corrisponde a nessun articolo","Articolo":null,"InfoSuppl":null,"SegnalaStampa":false})"},
    {"Empty", "",
     R"({"Status":"-1","Messaggio":"Il barcode \"\" non corrisponde a nessun articolo","Articolo":null,"InfoSuppl":null,"SegnalaStampa":false})"},
    {"LongerThanAnyCode", "12345678901234567890123456789012345678901234567890",
     R"({"Status":"-1","Messaggio":"Il barcode \"1234567890123456789012345678901234567890\" non corrisponde a nessun articolo","Articolo":null,"InfoSuppl":null,"SegnalaStampa":false})"},
};

// The fixture already derives from the plain test class, so the parameter is added through the
// interface alone; TestWithParam would bring in that base a second time.
class ScansioneTest : public InventarioRoutesTest, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(ScansioneTest, Answers) {
  Login();
  Json reply = PostComeMario("/Inventario/ScansioneBarcode", {{"Barcode", GetParam().barcode}});
  // Only a found article carries the additional information. It is checked to be an object and
  // then taken out, so that the table need not repeat it; in the other replies it is null and
  // stays in the comparison.
  if (reply["Status"] == "0") {
    EXPECT_TRUE(reply["InfoSuppl"].is_object());
    reply.erase("InfoSuppl");
  }
  EXPECT_EQ(reply.dump(), GetParam().reply);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScansioneTest, ::testing::ValuesIn(kScansioni),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InventarioRoutesTest, InformationCountsAndOrders) {
  Login();
  // Never counted: no InfoLog; last sale shown plainly while there is stock.
  Json info = PostComeMario("/Inventario/InfoArtSuppl", {{"Codice", "ART003"}, {"Estensione", "ROS"}});
  EXPECT_EQ(info["InfoSuppl"]["Descrizione1"], "Guanti da lavoro in nitrile taglia 9 - rosso");
  EXPECT_EQ(info["InfoSuppl"]["QuantitaPresente"], 6.0);
  EXPECT_EQ(info["InfoSuppl"]["QtaConf"], 6);
  EXPECT_EQ(info["InfoSuppl"]["GiaInventariato"], false);
  EXPECT_EQ(info["InfoSuppl"]["UltimaVendita"]["Data"], "2025-03-15");
  EXPECT_EQ(info["InfoSuppl"]["UltimaVendita"]["Tipo"], 1);
  EXPECT_FALSE(info["InfoSuppl"].contains("InfoLog"));

  // The first count finds 0 pieces where the stock says 6. The next one, of 2, adds to it, so the
  // stock ends at 0 + 2 = 2.
  EXPECT_EQ(PostComeMario("/Inventario/ConfermaQuantita", {{"Codice", "ART003"}, {"Estensione", "ROS"}, {"Quantita", 0}})
                .dump(),
            R"({"Status":"0","Messaggio":""})");
  EXPECT_EQ(PostComeMario("/Inventario/ConfermaQuantita", {{"Codice", "ART003"}, {"Estensione", "ROS"}, {"Quantita", 2}})
                ["Status"],
            "0");
  info = PostComeMario("/Inventario/InfoArtSuppl", {{"Codice", "ART003"}, {"Estensione", "ROS"}});
  EXPECT_EQ(info["InfoSuppl"]["QuantitaPresente"], 2.0);
  EXPECT_EQ(info["InfoSuppl"]["GiaInventariato"], true);
  ASSERT_EQ(info["InfoSuppl"]["InfoLog"].size(), 2u);
  // The log runs from the oldest count to the newest: entry 1 is the count of 2.
  EXPECT_EQ(info["InfoSuppl"]["InfoLog"][1]["QuantitaRilevata"], 2);
  // Local time of the service host with its offset (TZ of this test).
  const std::string dataOra = info["InfoSuppl"]["InfoLog"][0]["DataOra"];
  // Both offsets are valid because the zone has summer time and the test may run on any day of the
  // year.
  EXPECT_TRUE(dataOra.ends_with("+01:00") || dataOra.ends_with("+02:00")) << dataOra;
  // The two counts as stock corrections: 6 down to reach 0, then 2 up. The limit on the ID leaves
  // out the movements that come with the demo data.
  EXPECT_EQ(Q("SELECT LIST(CAST(QUANTITA AS INTEGER) || CAUSALE, ' ') FROM MOVMAG WHERE ID > 24"), "6RETTDEC 2RETTINC");

  // ART002: two lines of order 0012 and 0009, partly delivered; a supplier
  // order for ART001 only.
  EXPECT_EQ(PostComeMario("/Inventario/RiepilogoQtaOrd", {{"Codice", "ART002"}}).dump(),
            R"({"Status":"0","Messaggio":"","RiepOrdCli":[{"Data":"2025-03-02","Numero":"0009","Qta":6.0,"RagSoc":"Ferramenta Rossi S.r.l."},{"Data":"2025-03-10","Numero":"0012","Qta":4.0,"RagSoc":"Ferramenta Rossi S.r.l."}]})");
  EXPECT_EQ(PostComeMario("/Inventario/RiepilogoQtaOrd", {{"Codice", "ART001"}}).dump(),
            R"({"Status":"0","Messaggio":"","RiepOrdCli":[{"Data":"2025-03-10","Numero":"0012","Qta":16.0,"RagSoc":"Ferramenta Rossi S.r.l."}],"RiepOrdFor":[{"Data":"2025-03-18","Numero":"0005","Qta":300.0,"RagSoc":"Viterie Lombarde S.p.A."}]})");
}

TEST_F(InventarioRoutesTest, SimultaneousConfirmationsAddUp) {
  Login();
  constexpr int kTerminali = 16;
  std::vector<std::thread> terminali;
  // One element for each thread, filled in without a lock. The checks wait until all threads are
  // joined.
  std::vector<std::string> esiti(kTerminali);
  for (int i = 0; i < kTerminali; ++i)
    terminali.emplace_back([&, i] {
      // The quantities run from 1 to 16, which add up to 16 * 17 / 2 = 136. One confirmation
      // overwriting another would leave a lower total.
      Json body = {{"UtenteId", 1}, {"Ditta", "DEMO"}, {"Codice", "KEPO-1234B"}, {"Quantita", i + 1}};
      esiti[i] = HttpPost(port_, "/Inventario/ConfermaQuantita", body.dump()).body;
    });
  for (auto& t : terminali) t.join();
  for (const auto& e : esiti) EXPECT_EQ(e, R"({"Status":"0","Messaggio":""})");
  EXPECT_EQ(Q("SELECT CAST(QUANTITAPRESENTE AS INTEGER) FROM PROGMAG WHERE CODICE = 'KEPO-1234B' AND IDAPERTURA = 2"),
            "136");
  // There are 16 log rows and the highest running total is 136, so no confirmation was lost from
  // the log and the last one saw all the others.
  EXPECT_EQ(Q("SELECT COUNT(*) || ':' || CAST(MAX(QUANTITARILEVATATOTALE) AS INTEGER) FROM LOGINVENTARIO WHERE "
              "CODICEARTICOLO = 'KEPO-1234B'"),
            "16:136");
}

// --- labels on a real CUPS queue ----------------------------------------------

class EtichetteCupsTest : public InventarioRoutesTest {
 protected:
  // A skip returns from here at once, so neither the service nor the queue is started.
  void SetUp() override {
    if (!test::SchedulerDiProva())
      GTEST_SKIP() << "no private CUPS scheduler: run eval \"$(scripts/cups-server.sh start)\" first";
    InventarioRoutesTest::SetUp();
    // The name has to match the label printer set in the company's data, apart from upper and
    // lower case.
    coda_ = std::make_unique<test::CodaCupsDiProva>(*test::SchedulerDiProva(), "Etichette");
    // The label template, with CR LF line ends that must come out unchanged. The stream is a
    // temporary, so the file is closed, and complete, by the end of this statement.
    std::ofstream(demo_.Folder() / "bin" / "Report" / "StEticArt13.txt", std::ios::binary)
        << "N\r\n<CODICE>|<DESCRIZIONE2>|<DATAST>|<QFC>\r\nP1\r\n";
  }
  void TearDown() override {
    // The reverse of SetUp: the queue goes before the service and the environment.
    coda_.reset();
    InventarioRoutesTest::TearDown();
  }
  // The description in the request is a decoy: the expected labels hold the text from the
  // database, and "ignorata" appears in none of them.
  Json Stampa(const std::string& codice, int numero) {
    return PostComeMario("/Inventario/StampaEtichetta",
                    {{"Codice", codice}, {"QtaConf", 6}, {"NumeroEtichette", numero}, {"Descrizione", "ignorata"}});
  }
  std::unique_ptr<test::CodaCupsDiProva> coda_;
};

TEST_F(EtichetteCupsTest, EachLabelIsOneRawJobOfExactlyItsBytes) {
  Login();
  // The label carries the service's date; the print may cross midnight.
  const Date prima = Date::Today();
  Json reply = Stampa("ART005", 3);
  const Date dopo = Date::Today();
  ASSERT_EQ(reply["Status"], "0") << reply["Messaggio"];
  EXPECT_EQ(reply["InfoSuppl"]["Ubicazione"], "E05");
  const auto lavori = coda_->Lavori(3);
  ASSERT_EQ(lavori.size(), 3u);
  // \xE0 and \x96 are an accented a and a dash in Windows-1252, one byte each: the label is not
  // sent as UTF-8. The space after each escape matters, since a hex digit there would be read as
  // part of it. The 6 at the end is the QtaConf of the request.
  const auto etichetta = [](const Date& d) {
    return "N\r\nART005|Qualit\xE0 certificata IMQ \x96 uso elettrico|" + d.ToShortText() + "|6\r\nP1\r\n";
  };
  for (const auto& l : lavori) EXPECT_TRUE(l == etichetta(prima) || l == etichetta(dopo)) << l;

  // Without the date, and no label at all for 0.
  Exec(*std::make_unique<Database>(demo_.OpenCompany()),
       "UPDATE TABX SET TESTO = '0' WHERE NOME = 'RiportaDataEtichetteArt'");
  // Zero labels is a success, not an error, and sends nothing to the queue.
  EXPECT_EQ(Stampa("ART001", 0)["Status"], "0");
  EXPECT_EQ(Stampa("ART001", 1)["Status"], "0");
  // The queue still lists the earlier jobs: 3 from before, none for the zero and 1 now. The newest
  // is last, and its date field is empty, hence the two bars in a row.
  const auto tutti = coda_->Lavori(4);
  ASSERT_EQ(tutti.size(), 4u);
  EXPECT_EQ(tutti[3], "N\r\nART001|Acciaio zincato - conf. 100 pezzi||6\r\nP1\r\n");
}

TEST_F(EtichetteCupsTest, QueuesThatCannotPrint) {
  Login();
  Database company = demo_.OpenCompany();
  // No queue has this name, so the printer is not found.
  Exec(company, "UPDATE TABX SET TESTO = 'Altra,Generic,USB001' WHERE NOME = 'StampanteEtichetteArt'");
  EXPECT_EQ(Stampa("ART001", 1)["Messaggio"], "La stampante etichette impostata non è stata trovata");
  // The queue was created as "Etichette". The next message is "not valid" and no longer "not
  // found", which shows that the name is matched without regard to case.
  Exec(company, "UPDATE TABX SET TESTO = 'ETICHETTE' WHERE NOME = 'StampanteEtichetteArt'");
  coda_->RifiutaLavori();
  EXPECT_EQ(Stampa("ART001", 1)["Messaggio"], "La stampante etichette impostata non è valida");
  // Two seconds are allowed for a job that should not come: neither attempt may leave one behind.
  EXPECT_TRUE(coda_->Lavori(1, std::chrono::seconds(2)).empty());
}

// A "Directory bin" with a ".." segment is refused before anything is read
// or printed, even where the step up would land inside the mapped folder. The
// mapped folder "velto" holds a template of its own; the refused paths would
// reach the demo's "bin" or "velto" again. The one label of the good path
// that follows is the queue's first job: none of the refused came before it.
TEST_F(EtichetteCupsTest, ADirectoryBinWithAStepUpIsRefusedAndNothingPrints) {
  Login();
  const std::filesystem::path velto = demo_.Folder() / "velto";
  std::filesystem::create_directories(velto / "bin" / "Report");
  std::ofstream(velto / "bin" / "Report" / "StEticArt13.txt", std::ios::binary) << "VELTO <CODICE>\r\n";
  std::ofstream(svc_->Folder() / "ParametriCorvanTerm.ini", std::ios::binary | std::ios::app)
      << "[PERCORSI]\r\nC:\\Velto=" << velto.string() << "\r\n";
  Database users = demo_.OpenUserDirectory();
  auto directoryBin = [&](const std::string& percorso) {
    Exec(users, "UPDATE TABPELK SET VALORE = '" + percorso + "' WHERE UTENTE = 1 AND PARAMETRO = 'Directory bin'");
  };
  struct Caso {
    const char* name;
    std::string percorso;
  };
  const Caso rifiutati[] = {
      {"UpOutOfTheMappedFolder", "C:\\Velto\\..\\bin"},
      {"SlashesInOtherLetters", "c:/VELTO/../bin"},
      {"UpAndBackInside", "C:\\Velto\\bin\\Report\\.."},
      {"UpInALocalPath", (velto / ".." / "bin").string()},
  };
  for (const Caso& c : rifiutati) {
    directoryBin(c.percorso);
    const Json reply = Stampa("ART001", 1);
    EXPECT_EQ(reply["Status"], "-1") << c.name;
    EXPECT_EQ(reply["Messaggio"], "Directory bin non valida: il percorso non può contenere \"..\"") << c.name;
    EXPECT_FALSE(reply.contains("InfoSuppl") && !reply["InfoSuppl"].is_null()) << c.name;
  }
  directoryBin("C:\\Velto\\bin");
  ASSERT_EQ(Stampa("ART001", 1)["Status"], "0");
  const auto lavori = coda_->Lavori(1);
  ASSERT_FALSE(lavori.empty());
  EXPECT_EQ(lavori[0], "VELTO ART001\r\n");
}

// Article data whose text holds control characters stays text on its line
// of the template: a description with CR LF "P500" CR LF prints one label
// with the command line "P1" of the template, and no line "P500".
TEST_F(EtichetteCupsTest, ControlCharactersOfTheArticleBecomeBlanksInTheLabel) {
  Login();
  std::ofstream(demo_.Folder() / "bin" / "Report" / "StEticArt13.txt", std::ios::binary)
      << "N\r\nA10,10,\"<DESCRIZIONE>\"\r\nA10,40,\"<DESCRIZIONE2>\"\r\nB10,70,\"<CODICE2>\"\r\nP1\r\n";
  Database company = demo_.OpenCompany();
  struct Caso {
    const char* name;
    const char* assegnazioni;  // SET of ANAMAG for ART001
    const char* righe;         // the three lines of values, as printed
  };
  const Caso casi[] = {
      {"CrLfAndACommand",
       "DESCRIZIONE1 = 'Vite' || ASCII_CHAR(13) || ASCII_CHAR(10) || 'P500' || ASCII_CHAR(13) || ASCII_CHAR(10)",
       "A10,10,\"Vite  P500  \"\r\nA10,40,\"Acciaio zincato - conf. 100 pezzi\"\r\nB10,70,\"8001234567895\""},
      {"LineFeedsInEveryField",
       "DESCRIZIONE1 = 'a' || ASCII_CHAR(10) || 'P9', DESCRIZIONE2 = x'620A50390D', "
       "CODICE2 = '8001' || ASCII_CHAR(10) || 'P9'",
       "A10,10,\"a P9\"\r\nA10,40,\"b P9 \"\r\nB10,70,\"8001 P9\""},
      {"EscapeDeleteAndAC1Control",
       "DESCRIZIONE1 = ASCII_CHAR(27) || 'E' || ASCII_CHAR(127), DESCRIZIONE2 = x'8D50', CODICE2 = '1' || "
       "ASCII_CHAR(0) || '2'",
       "A10,10,\" E \"\r\nA10,40,\" P\"\r\nB10,70,\"1 2\""},
  };
  for (std::size_t i = 0; i < std::size(casi); ++i) {
    Exec(company, std::string("UPDATE ANAMAG SET ") + casi[i].assegnazioni + " WHERE CODICE = 'ART001'");
    EXPECT_EQ(Stampa("ART001", 1)["Status"], "0") << casi[i].name;
    const auto lavori = coda_->Lavori(i + 1);
    ASSERT_EQ(lavori.size(), i + 1) << casi[i].name;
    EXPECT_EQ(lavori[i], std::string("N\r\n") + casi[i].righe + "\r\nP1\r\n") << casi[i].name;
  }
}

}  // namespace
}  // namespace corvan
