// The goods-receipt check on the demo company: incoming delivery note 1
// (DCA, 12/03/2025, B-4711) holds ART001 (twice), ART002 (confirmed once),
// ART003/BLU and KEPO-1234B; note 2 holds description rows only.

#include "agents/checkcarico/TAgentCheckCarico.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <filesystem>
#include <thread>

#include "support/DemoDatabases.h"

namespace corvan {
namespace {

using test::DemoDatabases;
using test::Exec;
using test::QueryText;

// Opens delivery notes through IDDDT and scans barcodes through Barcode, then compares the reply
// and the rows left in LOGCHECKCARICO with what the demo data must give. A confirmation takes two
// requests: a first with an empty BarcodePrec, whose reply hands back the article's code, and a
// second that sends that code along with a new scan and writes the log row. Log and Codes flatten
// the log and the article list into one string, so a single comparison covers both content and
// order. The threaded tests give every terminal its own attachment and use the fixture's only for
// the final count.
std::string Log(Database& db) {
  return QueryText(db,
                   "SELECT LIST(CODICE || ':' || OPERATORE || ':' || COALESCE(ESTENSIONE, 'null'), ' ') FROM "
                   "(SELECT CODICE, OPERATORE, ESTENSIONE FROM LOGCHECKCARICO ORDER BY ID)");
}

// Every entry ends in a blank, so an expected text ends in one too, and an empty list gives "".
std::string Codes(const std::vector<TArticolo>& list) {
  std::string s;
  for (const auto& a : list) s += a.Codice + "=" + std::to_string(a.QtaSparata) + " ";
  return s;
}

class CheckCaricoTest : public ::testing::Test {
 protected:
  // The order of these two members matters: db_ is initialised from demo_, and destruction in
  // reverse order lets go of the attachment before the databases it is attached to.
  DemoDatabases demo_;
  Database db_ = demo_.OpenCompany();
};

TEST_F(CheckCaricoTest, OpenNormalDocument) {
  TCheckCaricoIDDDTRequest request;
  request.Ditta = "DEMO";
  request.IDDDT = 1;
  auto r = TAgentCheckCarico(db_).IDDDT(request);
  EXPECT_EQ(r.Status, "1");
  // For a document still to be checked Messaggio carries no notice but the text of the counting
  // query itself.
  EXPECT_EQ(r.Messaggio, TAgentCheckCarico::TestoConteggioArticoli());
  // rfind with position 0 is a prefix test; the CR LF line ends are part of the expected text.
  EXPECT_EQ(r.Messaggio.rfind("SELECT COUNT(*) AS TOT_ARTICOLI FROM(\r\nSELECT DISTINCT\r\n", 0), 0u);
  EXPECT_EQ(r.Data, "12/03/2025");
  EXPECT_EQ(r.Numero, "B-4711");
  EXPECT_EQ(r.Linea, "DCA");
  EXPECT_EQ(r.Fornitore, "Viterie Lombarde S.p.A.");
  // Five article rows give four articles, because ART001 stands on two of them.
  EXPECT_EQ(r.TotArticoli, 4);
  EXPECT_EQ(r.ArticoliSparati, 1);
  EXPECT_EQ(Codes(r.Articoli), "ART001=0 ART002=1 ART003=0 KEPO-1234B=0 ");
}

TEST_F(CheckCaricoTest, OpenSpecialDocuments) {
  TCheckCaricoIDDDTRequest request;
  request.Ditta = "DEMO";
  request.IDDDT = 99;
  // An unknown id is answered with a status, not with an exception.
  auto missing = TAgentCheckCarico(db_).IDDDT(request);
  EXPECT_EQ(missing.Status, "-2");
  EXPECT_EQ(missing.Messaggio, "Documento non trovato");
  // The joined text is empty only if all four fields are.
  EXPECT_EQ(missing.Data + missing.Numero + missing.Linea + missing.Fornitore, "");
  EXPECT_EQ(missing.TotArticoli, 0);

  request.IDDDT = 2;
  auto noArticles = TAgentCheckCarico(db_).IDDDT(request);
  EXPECT_EQ(noArticles.Status, "-3");
  EXPECT_EQ(noArticles.Messaggio, "Attenzione: il documento selezionato non riporta articolo");
  EXPECT_EQ(noArticles.TotArticoli, 0);
  // Unlike the missing document, a note without articles still has its header data filled in.
  EXPECT_EQ(noArticles.Fornitore, "Società Utensili Città di Castello S.r.l.");

  // ART002 is already confirmed in the demo log, so these three rows bring the note to 4 of 4.
  // They are inserted directly, without going through Barcode, to set up the state alone.
  for (const char* code : {"ART001", "ART003", "KEPO-1234B"})
    Exec(db_, std::string("INSERT INTO LOGCHECKCARICO (ID, LINEA, DATADDT, NUMERODDT, CODICE, STATUS) VALUES "
                          "(GEN_ID(IDLOGCHECKCARICOCOUNTER, 1), 'DCA', DATE '2025-03-12', 'B-4711', '") +
                  code + "', 'OK')");
  request.IDDDT = 1;
  auto all = TAgentCheckCarico(db_).IDDDT(request);
  EXPECT_EQ(all.Status, "2");
  EXPECT_EQ(all.Messaggio, "Tutti i codici articoli del documento sono già stati sparati");
  EXPECT_EQ(all.ArticoliSparati, 4);
  // The log keeps no extension, so ART003/BLU never shows its confirmation.
  EXPECT_EQ(Codes(all.Articoli), "ART001=1 ART002=1 ART003=0 KEPO-1234B=1 ");
}

// A second note of the same line and date, B-4712, with the same articles and
// confirmations of its own: the counts of B-4711 take only B-4711's. B-4711
// gets ART003 without extension beside ART003/BLU, so that its count of
// distinct articles, which counts the article-and-confirmations pairs, shows
// B-4712's confirmation of ART003/BLU if it takes it.
TEST_F(CheckCaricoTest, CountsTakeOnlyTheConfirmationsOfTheirOwnDocument) {
  // The pair this row makes with ART003/BLU is what exposes a leak. Both rows have 0 confirmations
  // here and count as one article; with B-4712's two on the BLU row they would be (ART003, 0) and
  // (ART003, 2), and the total 5 instead of 4.
  Exec(db_, "INSERT INTO RIGHEDDTCAR (CODICEDOCUMENTO, NRIGA, CODICEARTICOLO, ESTENSIONECODICE, QUANTITAINCIFRE) "
            "VALUES (1, 7, 'ART003', NULL, 2)");
  // Only the number differs from note 1, so a count that matched on line and date alone would mix
  // the two.
  Exec(db_, "INSERT INTO DDTCAR (ID, LINEA, TIPODOCUMENTO, DATADOCUMENTO, NDOCUMENTO, CODICEFORNITORE) "
            "VALUES (3, 'DCA', 'DDTC', DATE '2025-03-12', 'B-4712', 'F00001')");
  struct Riga {
    const char* codice;
    // Spliced into the statement as it stands, so a text value brings its own quotes and NULL
    // stays a keyword.
    const char* estensione;  // SQL
  };
  const Riga righe[] = {{"ART001", "NULL"}, {"ART002", "NULL"}, {"ART003", "'BLU'"}, {"KEPO-1234B", "NULL"}};
  int nriga = 0;
  for (const Riga& r : righe) {
    Exec(db_, std::string("INSERT INTO RIGHEDDTCAR (CODICEDOCUMENTO, NRIGA, CODICEARTICOLO, ESTENSIONECODICE, "
                          "QUANTITAINCIFRE) VALUES (3, ") +
                  std::to_string(++nriga) + ", '" + r.codice + "', " + r.estensione + ", 10)");
    // Two confirmations of each, so that every count of B-4711 would change.
    for (int i = 0; i < 2; ++i)
      Exec(db_, std::string("INSERT INTO LOGCHECKCARICO (ID, LINEA, DATADDT, NUMERODDT, CODICE, ESTENSIONE, STATUS) "
                            "VALUES (GEN_ID(IDLOGCHECKCARICOCOUNTER, 1), 'DCA', DATE '2025-03-12', 'B-4712', '") +
                    r.codice + "', " + r.estensione + ", 'OK')");
  }
  // Four articles with two confirmations each. Without this guard the checks below could pass
  // merely because nothing had been inserted.
  ASSERT_EQ(QueryText(db_, "SELECT COUNT(*) FROM LOGCHECKCARICO WHERE NUMERODDT = 'B-4712'"), "8");

  TCheckCaricoIDDDTRequest request;
  request.Ditta = "DEMO";
  request.IDDDT = 1;
  auto r = TAgentCheckCarico(db_).IDDDT(request);
  EXPECT_EQ(r.Status, "1");
  EXPECT_EQ(r.Numero, "B-4711");
  EXPECT_EQ(r.TotArticoli, 4) << "ART001, ART002, ART003 (both rows without a confirmation of B-4711), KEPO-1234B";
  EXPECT_EQ(r.ArticoliSparati, 1) << "the demo's one confirmation of ART002 on B-4711";
  EXPECT_EQ(Codes(r.Articoli), "ART001=0 ART002=1 ART003=0 KEPO-1234B=0 ");

  // And B-4712 sees its own.
  request.IDDDT = 3;
  auto other = TAgentCheckCarico(db_).IDDDT(request);
  EXPECT_EQ(other.Numero, "B-4712");
  // ArticoliSparati counts confirmations, not distinct articles: 4 articles confirmed twice give
  // 8, above the total of 4.
  EXPECT_EQ(other.ArticoliSparati, 8);
  EXPECT_EQ(other.TotArticoli, 4);
}

// One scan of note B-4711 with the whole expected reply. An empty barcodePrec makes it a first
// scan, a filled one a second scan.
struct ScanCase {
  const char* name;
  const char* barcode;
  const char* barcodePrec;
  const char* status;
  const char* statusC;
  const char* messaggio;
  const char* replyPrec;
  int articoliSparati;  // in the reply; the request sends 5
  int qta;
  const char* codici;  // Codice1|Codice2|Codice3
  const char* log;     // the whole log afterwards
};
// Found by GoogleTest through the argument's namespace; without it a failing case would be shown
// as raw bytes.
void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

// What Log returns when a scan has written nothing: the demo's own confirmation of ART002 by
// operator 1, with its NULL extension shown as "null".
const char kDemoLog[] = "ART002:1:null";
// Only second_scan_logs adds a log row, and only there does the count go from the 5 sent to 6; the
// other replies carry 0. VT4219 is accepted as a second scan, while another alternative code of
// the same article, 8001234567895, is refused as a first one. Status -3 covers both a repeat and
// an unknown code, so StatusC (RIP or ERR) is needed to tell them apart. In codici a missing code
// leaves its bar, as in "||".
const ScanCase kScans[] = {
    {.name = "first_scan_main_code",
     .barcode = "ART001",
     .barcodePrec = "",
     .status = "3",
     .statusC = "OK",
     .messaggio = "",
     .replyPrec = "ART001",
     .articoliSparati = 0,
     .qta = 50,
     .codici = "ART001|8001234567895|VT4219",
     .log = kDemoLog},
    {.name = "first_scan_alternative_code",
     .barcode = "8001234567895",
     .barcodePrec = "",
     .status = "-2",
     .statusC = "OK",
     .messaggio = "Attenzione: codice non congruo con gli articoli del documento",
     .replyPrec = "",
     .articoliSparati = 0,
     .qta = 50,
     .codici = "ART001|8001234567895|VT4219",
     .log = kDemoLog},
    {.name = "second_scan_logs",
     .barcode = "VT4219",
     .barcodePrec = "ART001",
     .status = "1",
     .statusC = "OK",
     .messaggio = "",
     .replyPrec = "",
     .articoliSparati = 6,
     .qta = 50,
     .codici = "ART001|8001234567895|VT4219",
     .log = "ART002:1:null ART001:7:null"},
    {.name = "second_scan_other_article",
     .barcode = "8005555012354",
     .barcodePrec = "ART001",
     .status = "-4",
     .statusC = "ERR",
     .messaggio = "Attenzione: il barcode sparato non coincide con la posizione precedentemente selezionata",
     .replyPrec = "",
     .articoliSparati = 0,
     .qta = 48,
     .codici = "KEPO-1234B|8005555012354|",
     .log = kDemoLog},
    {.name = "already_confirmed",
     .barcode = "ART002",
     .barcodePrec = "",
     .status = "-3",
     .statusC = "RIP",
     .messaggio = "Attenzione: codice già sparato",
     .replyPrec = "",
     .articoliSparati = 0,
     .qta = 20,
     .codici = "ART002|8001234567901|",
     .log = kDemoLog},
    {.name = "unknown_barcode",
     .barcode = "0000000000000",
     .barcodePrec = "",
     .status = "-3",
     .statusC = "ERR",
     .messaggio = "Attenzione: codice non trovato",
     .replyPrec = "",
     .articoliSparati = 0,
     .qta = 0,
     .codici = "||",
     .log = kDemoLog},
    {.name = "article_not_in_document",
     .barcode = "8001234560001",
     .barcodePrec = "",
     .status = "-2",
     .statusC = "ERR",
     .messaggio = "Attenzione: codice non congruo con gli articoli del documento",
     .replyPrec = "",
     .articoliSparati = 0,
     .qta = 0,
     .codici = "ART005|8001234560001|",
     .log = kDemoLog},
};

// The parameter comes in through WithParamInterface because CheckCaricoTest already derives from
// ::testing::Test, which TestWithParam would bring in a second time.
class CheckCaricoScanTest : public CheckCaricoTest, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(CheckCaricoScanTest, Scans) {
  const ScanCase& c = GetParam();
  TCheckCaricoBarcodeRequest request;
  // Comes back as the operator in the log row: "ART001:7:null".
  request.UtenteId = 7;
  request.Ditta = "DEMO";
  request.Barcode = c.barcode;
  request.BarcodePrec = c.barcodePrec;
  request.Data = "12/03/2025";
  request.Numero = "B-4711";
  request.Linea = "DCA";
  request.ArticoliSparati = 5;
  auto r = TAgentCheckCarico(db_).Barcode(request);
  EXPECT_EQ(r.Status, c.status);
  EXPECT_EQ(r.StatusC, c.statusC);
  EXPECT_EQ(r.Messaggio, c.messaggio);
  EXPECT_EQ(r.BarcodePrec, c.replyPrec);
  EXPECT_EQ(r.ArticoliSparati, c.articoliSparati);
  EXPECT_EQ(r.Qta, c.qta);
  EXPECT_EQ(r.Codice1 + "|" + r.Codice2 + "|" + r.Codice3, c.codici);
  // The whole log is compared, so a refused scan that wrote a row would fail here.
  EXPECT_EQ(Log(db_), c.log);
  // The list follows StatusC, not Status: first_scan_alternative_code is refused with -2, yet its
  // StatusC is OK and the four articles come along.
  if (std::string(c.statusC) == "OK")
    EXPECT_EQ(r.Articoli.size(), 4u) << "the list comes with every accepted scan";
  else
    EXPECT_TRUE(r.Articoli.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckCaricoScanTest, ::testing::ValuesIn(kScans),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CheckCaricoTest, ListAfterSecondScanIncludesTheNewConfirmation) {
  TCheckCaricoBarcodeRequest request;
  request.Ditta = "DEMO";
  request.Barcode = "8009876543227";  // ART003/BLU: the extension plays no part in the code lookup
  request.Data = "12/03/2025";
  request.Numero = "B-4711";
  request.Linea = "DCA";
  // The previous code must be the article's main code, here without its extension.
  request.BarcodePrec = "ART003";
  auto r = TAgentCheckCarico(db_).Barcode(request);
  ASSERT_EQ(r.Status, "1");
  request.Barcode = "KEPO-1234B";
  // The same main code in both fields is a valid second scan; the two codes need not differ.
  request.BarcodePrec = "KEPO-1234B";
  r = TAgentCheckCarico(db_).Barcode(request);
  ASSERT_EQ(r.Status, "1");
  // KEPO-1234B shows the confirmation just logged. ART003 stays at 0 although its scan succeeded,
  // because its log row has no extension to match BLU.
  EXPECT_EQ(Codes(r.Articoli), "ART001=0 ART002=1 ART003=0 KEPO-1234B=1 ");
}

TEST_F(CheckCaricoTest, DocumentDateMustBeTheShortForm) {
  TCheckCaricoBarcodeRequest request;
  request.Ditta = "DEMO";
  request.Barcode = "ART001";
  request.Data = "2025-03-12";
  request.Numero = "B-4711";
  request.Linea = "DCA";
  // A date in the wrong form raises an exception instead of giving a reply with a status.
  EXPECT_THROW(TAgentCheckCarico(db_).Barcode(request), DataDocumentoError);
}

// Terminals confirming the same article at the same moment, each on its own
// attachment as separate requests (or service processes) have: one confirmation
// is logged, the others are answered as repeats.
TEST_F(CheckCaricoTest, SimultaneousConfirmationsLogOnce) {
  constexpr int kTerminals = 6;
  // Holds every thread until all have attached and filled their request, so that the calls overlap
  // instead of following each other at the pace of the connections.
  std::barrier start(kTerminals);
  std::atomic<int> logged{0}, repeats{0}, other{0};
  std::vector<std::thread> terminals;
  for (int i = 0; i < kTerminals; ++i) {
    // i is copied because the loop goes on changing it; the rest is captured by reference and
    // outlives the threads, which are joined below.
    terminals.emplace_back([&, i] {
      Database db = demo_.OpenCompany();
      TCheckCaricoBarcodeRequest request;
      request.Ditta = "DEMO";
      request.UtenteId = i + 1;
      request.Barcode = "VT4219";
      request.BarcodePrec = "ART001";
      request.Data = "12/03/2025";
      request.Numero = "B-4711";
      request.Linea = "DCA";
      start.arrive_and_wait();
      auto r = TAgentCheckCarico(db).Barcode(request);
      // Anything but a success or a repeat, such as a lock conflict passed on to the terminal,
      // lands in other and fails the test.
      if (r.Status == "1") ++logged;
      else if (r.Status == "-3" && r.StatusC == "RIP") ++repeats;
      else ++other;
    });
  }
  for (auto& t : terminals) t.join();
  EXPECT_EQ(logged.load(), 1);
  EXPECT_EQ(repeats.load(), kTerminals - 1);
  EXPECT_EQ(other.load(), 0);
  // Counted in the table as well, so that two rows behind a single success reply would show.
  EXPECT_EQ(QueryText(db_, "SELECT COUNT(*) FROM LOGCHECKCARICO WHERE CODICE = 'ART001'"), "1");
}

// The same, half of the terminals reaching the archive by another spelling of
// its path and typing the document's line and number with trailing blanks:
// still one turn, one logged confirmation.
TEST_F(CheckCaricoTest, ConfirmationsThroughTwoSpellingsLogOnce) {
  constexpr int kTerminals = 6;
  const std::filesystem::path archivio = demo_.CompanyFile();
  // With the archive at /a/b/x.fdb this gives /a/b/./../b/x.fdb: the same file under a different
  // string. Whatever keeps the confirmations in turn must therefore not depend on the path as
  // written.
  const std::string giro = (archivio.parent_path() / "." / ".." / archivio.parent_path().filename() /
                            archivio.filename()).string();
  std::barrier start(kTerminals);
  std::atomic<int> logged{0}, repeats{0}, other{0};
  std::vector<std::thread> terminals;
  for (int i = 0; i < kTerminals; ++i) {
    terminals.emplace_back([&, i] {
      // Odd terminals take the variant, so three of each kind compete.
      const bool altra = i % 2 == 1;
      // Attached by hand, since OpenCompany takes no path.
      Database db(altra ? giro : archivio.string());
      db.SetCredentials("SYSDBA", "test");
      db.Attach();
      TCheckCaricoBarcodeRequest request;
      request.Ditta = "DEMO";
      request.UtenteId = i + 1;
      request.Barcode = "VT4219";
      request.BarcodePrec = "ART001";
      request.Data = "12/03/2025";
      // The trailing blanks must neither open a second turn nor hide the confirmation already
      // logged under the plain number.
      request.Numero = altra ? "B-4711  " : "B-4711";
      request.Linea = altra ? "DCA " : "DCA";
      start.arrive_and_wait();
      auto r = TAgentCheckCarico(db).Barcode(request);
      if (r.Status == "1") ++logged;
      else if (r.Status == "-3" && r.StatusC == "RIP") ++repeats;
      else ++other;
    });
  }
  for (auto& t : terminals) t.join();
  EXPECT_EQ(logged.load(), 1);
  EXPECT_EQ(repeats.load(), kTerminals - 1);
  EXPECT_EQ(other.load(), 0);
  EXPECT_EQ(QueryText(db_, "SELECT COUNT(*) FROM LOGCHECKCARICO WHERE CODICE = 'ART001'"), "1");
}

}  // namespace
}  // namespace corvan
