// Analysis of a document's stored pre-movements against its rows.

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "stock/PreMovDiProva.h"
#include "stock/TPreMovElab.h"

namespace corvan::test {
namespace {

// The component keeps a plain pointer to the fixture's database, so `m` has to outlive what is
// returned; the tests get this by declaring `m` first. Every call gives a new component, so
// calling this twice in a test checks that a judgement rests on stored data and not on what an
// earlier component remembers.
std::unique_ptr<TPreMovElab> Componente(PreMovDiProva& m) {
  auto c = std::make_unique<TPreMovElab>();
  c->SetDitta("PROVA");
  c->SetDatabase(&m.Db());
  return c;
}

// Document 5 of kind `linea` with every compared value set, and its
// pre-movements as the creation writes them.
void DocumentoSpecchiato(PreMovDiProva& m, const std::string& linea, const std::string& tipo = "TV") {
  // The values are chosen so that a changed movement differs from a real value and not from NULL.
  // Row 1 costs 10 less 10 per cent, so its movement carries 9, the figure the C12 cases move away
  // from. Row 2 has an article with an extension, which C10 needs. Fields that a kind has no
  // column for, such as the supplier on CORRISP, are dropped by Documento.
  TestaDoc testa;
  testa.tipo = tipo;
  testa.fornitore = "F01";
  testa.divisa = 2;
  testa.cambio = 1.25;
  testa.inValuta = 1;
  RigaDoc a;
  a.quantita = 2;
  a.prezzo = 10;
  a.sconto = 10;
  a.provvigione = 4.5;
  a.seriale = "SN1";
  a.scadenza = Giorno(2027, 1, 31);
  a.acquisto = 6;
  a.scontoApplicato = 7;
  a.rifMovOrd = 91;
  RigaDoc b;
  b.nriga = 2;
  b.codice = "VAR";
  b.estensione = "ROS";
  b.quantita = 1;
  m.Documento(linea, testa, {a, b});
  // ASSERT_TRUE leaves only this helper when it fails; the failure is recorded, but the calling
  // test carries on.
  ASSERT_TRUE(Componente(m)->Crea(linea, 5));
}

// --- One comparison broken at a time ---

struct ConfrontoCase {
  // Becomes the last part of the test's name, so it must be unique in its table and hold only
  // letters, digits and underscores.
  std::string name;
  std::string linea;
  std::string modifica;  // run on the stored movements before the analysis
  // Result of Analizza: 1 when the stored movements match the document, 0 when they don't. The
  // third result, -1 for a type without the causal asked for, has its own test below.
  int atteso;
};
// GoogleTest finds this by argument-dependent lookup and prints the name of a failing case instead
// of the raw bytes of the struct.
void PrintTo(const ConfrontoCase& c, std::ostream* os) { *os << c.name; }

// Appended to an UPDATE or DELETE, hence the leading space. These strings must stay above the case
// table: both are built at start-up in the order they stand in the file, and the table joins them
// into its statements.
const std::string kRiga1 = " WHERE RIFIDDOC = 5 AND RIFNRIGADOC = 1";
const std::string kRiga2 = " WHERE RIFIDDOC = 5 AND RIFNRIGADOC = 2";

// One difference per case. Tolerances are tested from both sides: a rate of 1.25 accepts 1.258 but
// not 1.26, a quantity of 2 accepts 2.005 but not 2.01, and a price of 9 accepts 9.0008 but not
// 9.001. A "NotCompared" case sets a value that the kind's document has no column for and still
// expects 1. The last cases change which movements are found at all: another warehouse or causal
// hides both, and a movement for row 3, which the document lacks, is one too many. With no
// movement left the result is 0, not -1.
const ConfrontoCase kConfrontoCases[] = {
    {"Mirror", "DDT", "", 1},
    {"C01DocumentDate", "DDT", "UPDATE MOVMAG SET RIFDATADOC = DATE '2026-03-11'" + kRiga1, 0},
    {"C02DocumentNumber", "DDT", "UPDATE MOVMAG SET RIFNUMDOC = '58'" + kRiga2, 0},
    {"C03Customer", "DDT", "UPDATE MOVMAG SET CODICECLIENTE = 'C002'" + kRiga1, 0},
    {"C04Supplier", "DDT", "UPDATE MOVMAG SET CODICEFORNITORE = NULL" + kRiga1, 0},
    {"C04SupplierNotComparedForCounterSales", "CORRISP", "UPDATE MOVMAG SET CODICEFORNITORE = 'F02'" + kRiga1, 1},
    {"C05Currency", "DDT", "UPDATE MOVMAG SET CODICEVALUTA = 3" + kRiga1, 0},
    {"C06ExchangeRate", "DDT", "UPDATE MOVMAG SET CAMBIOADOTTATO = 1.26" + kRiga1, 0},
    {"C06ExchangeRateWithinTolerance", "DDT", "UPDATE MOVMAG SET CAMBIOADOTTATO = 1.258" + kRiga1, 1},
    {"C07InCurrency", "DDT", "UPDATE MOVMAG SET MOVINVALUTA = 0" + kRiga1, 0},
    {"C08RowNumber", "DDT", "UPDATE MOVMAG SET RIFNRIGADOC = 3" + kRiga2, 0},
    {"C09Article", "DDT", "UPDATE MOVMAG SET CODICEARTICOLO = 'VUOTA'" + kRiga1, 0},
    {"C10Extension", "DDT", "UPDATE MOVMAG SET ESTENSIONECODICEART = 'BLU'" + kRiga2, 0},
    {"C11Quantity", "DDT", "UPDATE MOVMAG SET QUANTITA = 2.01" + kRiga1, 0},
    {"C11QuantityWithinTolerance", "DDT", "UPDATE MOVMAG SET QUANTITA = 2.005" + kRiga1, 1},
    {"C12Price", "DDT", "UPDATE MOVMAG SET PREZZO = 9.001" + kRiga1, 0},
    {"C12PriceWithinTolerance", "DDT", "UPDATE MOVMAG SET PREZZO = 9.0008" + kRiga1, 1},
    {"C13Commission", "DDT", "UPDATE MOVMAG SET PERCONERI = NULL" + kRiga1, 0},
    {"C14Serial", "DDT", "UPDATE MOVMAG SET NUMEROSERIALE = 'SN2'" + kRiga1, 0},
    {"C15Expiry", "DDT", "UPDATE MOVMAG SET DATASCADENZA = DATE '2027-02-01'" + kRiga1, 0},
    {"C16PurchasePrice", "DDT", "UPDATE MOVMAG SET PREZZOACQUISTO = 6.01" + kRiga1, 0},
    {"C16PurchasePriceNotComparedForInvoices", "FATTURE", "UPDATE MOVMAG SET PREZZOACQUISTO = 6" + kRiga1, 1},
    {"C17AppliedDiscount", "DDT", "UPDATE MOVMAG SET SCONTOAPPLICATO = 0" + kRiga1, 0},
    {"C17AppliedDiscountNotComparedForInvoices", "FATTURECAR", "UPDATE MOVMAG SET SCONTOAPPLICATO = 7" + kRiga1, 1},
    {"C18OrderReference", "DDT", "UPDATE MOVMAG SET RIFMOVORD = 92" + kRiga1, 0},
    {"C18OrderReferenceNotComparedForCounterSales", "CORRISP", "UPDATE MOVMAG SET RIFMOVORD = 92" + kRiga1, 1},
    {"OnAnotherWarehouse", "DDT", "UPDATE MOVMAG SET MAGAZZINO = 2 WHERE RIFIDDOC = 5", 0},
    {"UnderAnotherCausal", "DDT", "UPDATE MOVMAG SET CAUSALE = 'VEN' WHERE RIFIDDOC = 5", 0},
    {"OneFewer", "DDT", "DELETE FROM MOVMAG" + kRiga2, 0},
    {"OneMore",
     "DDT",
     "INSERT INTO MOVMAG (ID, MAGAZZINO, CAUSALE, RIFIDDOC, RIFLINEADOC, RIFNRIGADOC) "
     "VALUES (999, 1, 'PSV', 5, 'V', 3)",
     0},
    {"NoneStored", "DDT", "DELETE FROM MOVMAG WHERE RIFIDDOC = 5", 0},
};

class PreMovConfrontoTest : public ::testing::TestWithParam<ConfrontoCase> {};

// The document is created by one component and analysed by another, so the result can only come
// from what was committed in between.
TEST_P(PreMovConfrontoTest, MirrorOrNot) {
  const ConfrontoCase& c = GetParam();
  PreMovDiProva m;
  // The incoming kinds take type TA, whose pre-movement causal is PCA; the others take TV with
  // PSV.
  DocumentoSpecchiato(m, c.linea, c.linea == "DDTCAR" || c.linea == "FATTURECAR" ? "TA" : "TV");
  // Only the Mirror case has nothing to run. It is the control: without its 1, the zeros of the
  // other cases would prove nothing.
  if (!c.modifica.empty()) Exec(m.Db(), c.modifica);
  EXPECT_EQ(Componente(m)->Analizza(c.linea, 5, false), c.atteso);
}

// The lambda replaces the default numbering, so a case runs as
// Confronti/PreMovConfrontoTest.MirrorOrNot/C12Price and can be picked by a filter.
INSTANTIATE_TEST_SUITE_P(Confronti, PreMovConfrontoTest, ::testing::ValuesIn(kConfrontoCases),
                         [](const auto& info) { return info.param.name; });

// The third argument of Analizza selects the causal to look for: false takes the type's CAUPREMAG,
// true its CAUMAG. For type TV these are PSV and VEN. Crea writes PSV, so the inverted analysis
// finds no movement and gives 0; once the movements are renamed to VEN the two answers swap.
TEST(PreMovAnalisiTest, InvertedComparesTheMovementCausal) {
  PreMovDiProva m;
  DocumentoSpecchiato(m, "DDT");
  auto c = Componente(m);
  EXPECT_EQ(c->Analizza("DDT", 5, true), 0);
  Exec(m.Db(), "UPDATE MOVMAG SET CAUSALE = 'VEN' WHERE RIFIDDOC = 5");
  EXPECT_EQ(c->Analizza("DDT", 5, true), 1);
  EXPECT_EQ(c->Analizza("DDT", 5, false), 0);
  // Without a pre-movement causal: -1, even with a movement causal.
  Exec(m.Db(), "UPDATE DDT SET TIPODOCUMENTO = 'TSENZA' WHERE ID = 5");
  EXPECT_EQ(c->Analizza("DDT", 5, false), -1);
  // TSENZA still has VEN as its movement causal, and the stored movements carry VEN, so the
  // inverted analysis is not affected by the missing pre-movement causal.
  EXPECT_EQ(c->Analizza("DDT", 5, true), 1);
  Exec(m.Db(), "UPDATE TIPIDOC SET CAUMAG = '' WHERE TIPODOCUMENTO = 'TSENZA'");
  EXPECT_EQ(c->Analizza("DDT", 5, true), -1);
}

// --- Judged as the creation writes it ---

RigaDoc Seconda(std::optional<double> prezzo, std::optional<double> quantita, std::optional<int> daDdt = {}) {
  // The article stays ART, as in the first row. Price and quantity are optional so that a case can
  // store NULL, which is a different input from 0.
  RigaDoc r;
  r.nriga = 2;
  r.prezzo = prezzo;
  r.quantita = quantita;
  r.daDdt = daDdt;
  return r;
}

// Keeps the default quantity 2 and price 10, so article and extension alone decide the outcome. An
// absent extension is stored as NULL.
RigaDoc SecondaArticolo(const std::string& codice, std::optional<std::string> estensione) {
  RigaDoc r;
  r.nriga = 2;
  r.codice = codice;
  r.estensione = std::move(estensione);
  return r;
}

RigaDoc SecondaScontata(double prezzo, double sconto) {
  RigaDoc r = Seconda(prezzo, 1);
  r.sconto = sconto;
  return r;
}

// A document of a first plain row (ART, 2 at 10) and a second one that the
// creation writes or skips by its own rule; a check right after the creation
// must find the pre-movements in step.
struct InPassoCase {
  std::string name;
  std::string linea;
  RigaDoc riga;
  std::string decimali;  // "Decimali"; empty: not set (2)
  // The first row is written in each case, so 2 means that the second row was written too and 1
  // that it was skipped.
  std::size_t premovimenti;  // written by the creation
};
void PrintTo(const InPassoCase& c, std::ostream* os) { *os << c.name; }

// The price cases sit where rounding is delicate. 1.005 is halfway between two prices at two
// decimals and has no exact binary form; 2.85 less 10 per cent is 2.565, again a half. With
// "Decimali" 0 a price of 10.4 is kept as 10, and with 1 a price of 1.2345 as 1.2, so comparing
// against the unrounded row would report a difference. In the skipped rows, DADDT 1 and 3 act
// alike.
const InPassoCase kInPassoCases[] = {
    {"MissingExtensionMeetsEmptyOne", "DDT", SecondaArticolo("VUOTA", std::nullopt), "", 2},
    {"EmptyExtensionMeetsMissingOne", "DDT", SecondaArticolo("ART", ""), "", 2},
    {"MissingExtensionOnAnIncomingInvoice", "FATTURECAR", SecondaArticolo("VUOTA", std::nullopt), "", 2},
    {"PriceWithAThirdDecimal", "DDT", Seconda(1.005, 1), "", 2},
    {"DiscountedPriceWithAThirdDecimal", "CORRISP", SecondaScontata(2.85, 10), "", 2},
    {"PriceRoundedToNoDecimals", "DDT", Seconda(10.4, 1), "0", 2},
    {"PriceWithFourDecimalsStoredWithOne", "DDTCAR", Seconda(1.2345, 1), "1", 2},
    {"QuantityZero", "DDT", Seconda(10, 0), "", 1},
    {"QuantityNull", "DDTCAR", Seconda(10, std::nullopt), "", 1},
    {"InvoiceQuantityZero", "FATTURE", Seconda(10, 0), "", 1},
    {"InvoiceRowFromDdt", "FATTURE", Seconda(10, 1, 1), "", 1},
    {"IncomingInvoiceRowFromDdt", "FATTURECAR", Seconda(10, 1, 3), "", 1},
};

class PreMovInPassoTest : public ::testing::TestWithParam<InPassoCase> {};

TEST_P(PreMovInPassoTest, CheckRightAfterARebuildFindsNothingToDo) {
  const InPassoCase& c = GetParam();
  PreMovDiProva m;
  // Set before the component exists, so that creation and analysis both work with the same number
  // of decimals.
  if (!c.decimali.empty()) m.Impostazione("Decimali", c.decimali);
  TestaDoc testa;
  testa.tipo = c.linea == "DDTCAR" || c.linea == "FATTURECAR" ? "TA" : "TV";
  m.Documento(c.linea, testa, {RigaDoc{}, c.riga});
  auto componente = Componente(m);
  // The check's own sequence: nothing stored yet, so cancel and create.
  ASSERT_EQ(componente->Analizza(c.linea, 5, false), 0);
  // Must succeed although the document has no movement to cancel yet.
  ASSERT_TRUE(componente->Azzera(c.linea, 5));
  ASSERT_TRUE(componente->Crea(c.linea, 5));
  // Read through a separate connection, so this holds only what Crea has committed.
  const auto scritti = m.MovimentiDocumento(5);
  // Without this count, a second row wrongly skipped by both Crea and Analizza would still pass as
  // being in step.
  ASSERT_EQ(scritti.size(), c.premovimenti);

  EXPECT_EQ(componente->Analizza(c.linea, 5, false), 1);
  // A fresh component, as the next request has, judges alike.
  EXPECT_EQ(Componente(m)->Analizza(c.linea, 5, false), 1);
  // Compares every column of every movement, so an analysis that touched the stored rows would
  // fail here even with the right result.
  EXPECT_EQ(m.MovimentiDocumento(5), scritti);
}

INSTANTIATE_TEST_SUITE_P(ComeCrea, PreMovInPassoTest, ::testing::ValuesIn(kInPassoCases),
                         [](const auto& info) { return info.param.name; });

// Changes to a document after its pre-movements were written: those the
// creation would write differently are found, those it would write alike are
// not.
struct CambioCase {
  std::string name;
  std::string linea;
  RigaDoc riga;       // the second row
  std::string cambio;  // run on the document after the creation
  // 1 when the creation would still write the same movements, 0 when it would not.
  int atteso;
};
void PrintTo(const CambioCase& c, std::ostream* os) { *os << c.name; }

// The stored movements stay as they are while the document moves. A price changed from 10 to
// 10.004 still gives 1 although the gap is beyond the price tolerance seen in the C12 cases: the
// row is rounded to two decimals first and becomes 10.00 again. 10.01 survives the rounding and
// gives 0. A discount of 1 per cent on row 2 makes 9.90 of its 10. Rows that start or stop
// qualifying, by quantity or by DADDT, change the number of movements expected. ArticleRetired
// changes the article's record, not the document.
const CambioCase kCambioCases[] = {
    {"QuantityChanged", "DDT", Seconda(10, 1), "UPDATE RIGHEDDT SET QUANTITAINCIFRE = 3 WHERE NRIGA = 1", 0},
    {"QuantityChangedWithinTolerance", "DDT", Seconda(10, 1),
     "UPDATE RIGHEDDT SET QUANTITAINCIFRE = 2.005 WHERE NRIGA = 1", 1},
    {"PriceChangedBeyondTheStoredPrecision", "DDT", Seconda(10, 1),
     "UPDATE RIGHEDDT SET PREZZOUNITARIO = 10.01 WHERE NRIGA = 1", 0},
    {"PriceChangedWithinTheStoredPrecision", "DDT", Seconda(10, 1),
     "UPDATE RIGHEDDT SET PREZZOUNITARIO = 10.004 WHERE NRIGA = 1", 1},
    {"DiscountChanged", "DDT", Seconda(10, 1), "UPDATE RIGHEDDT SET SCONTO = 1 WHERE NRIGA = 2", 0},
    {"SkippedRowGetsAQuantity", "DDT", Seconda(10, 0), "UPDATE RIGHEDDT SET QUANTITAINCIFRE = 1 WHERE NRIGA = 2", 0},
    {"PreMovedRowLosesItsQuantity", "DDT", Seconda(10, 1),
     "UPDATE RIGHEDDT SET QUANTITAINCIFRE = 0 WHERE NRIGA = 2", 0},
    {"InvoiceRowNoLongerFromDdt", "FATTURE", Seconda(10, 1, 1), "UPDATE RIGHE SET DADDT = 0 WHERE NRIGA = 2", 0},
    {"InvoiceRowNowFromDdt", "FATTURE", Seconda(10, 1), "UPDATE RIGHE SET DADDT = 1 WHERE NRIGA = 2", 0},
    {"MissingExtensionBecomesEmpty", "DDT", SecondaArticolo("VUOTA", std::nullopt),
     "UPDATE RIGHEDDT SET ESTENSIONECODICE = '' WHERE NRIGA = 2", 1},
    {"ExtensionBecomesAVariant", "DDT", SecondaArticolo("VAR", "ROS"),
     "UPDATE RIGHEDDT SET ESTENSIONECODICE = 'BLU' WHERE NRIGA = 2", 0},
    {"ArticleRetired", "DDT", SecondaArticolo("VUOTA", std::nullopt),
     "UPDATE ANAMAG SET STATUS = 2 WHERE CODICE = 'VUOTA'", 0},
};

class PreMovCambioTest : public ::testing::TestWithParam<CambioCase> {};

TEST_P(PreMovCambioTest, FoundWhenTheCreationWouldWriteIt) {
  const CambioCase& c = GetParam();
  PreMovDiProva m;
  // The default head has type TV, which suits the two outgoing kinds used in the table; a case for
  // an incoming kind would need TA.
  m.Documento(c.linea, TestaDoc{}, {RigaDoc{}, c.riga});
  auto componente = Componente(m);
  ASSERT_TRUE(componente->Crea(c.linea, 5));
  // Fixes the starting point, so that a 0 after the change can only be due to the change.
  ASSERT_EQ(componente->Analizza(c.linea, 5, false), 1);
  Exec(m.Db(), c.cambio);
  // The same component has already answered 1 for this document, so it must read the document
  // again instead of reusing its earlier answer.
  EXPECT_EQ(componente->Analizza(c.linea, 5, false), c.atteso);
}

INSTANTIATE_TEST_SUITE_P(Cambi, PreMovCambioTest, ::testing::ValuesIn(kCambioCases),
                         [](const auto& info) { return info.param.name; });

// The movements of the type's movement causal are the management system's
// own: a row of quantity 0 and a row whose missing extension meets an empty
// one are judged as it judges them.
TEST(PreMovAnalisiTest, InvertedKeepsTheManagementSystemsJudgement) {
  // Crea skips row 2 because its quantity is 0 and writes one movement. Renamed to VEN, it is read
  // by the inverted analysis, which does expect a movement for row 2 and so gives 0 until movement
  // 999, with quantity 0, is added.
  PreMovDiProva m;
  m.Documento("DDT", TestaDoc{}, {RigaDoc{}, Seconda(10, 0)});
  auto c = Componente(m);
  ASSERT_TRUE(c->Crea("DDT", 5));
  Exec(m.Db(), "UPDATE MOVMAG SET CAUSALE = 'VEN' WHERE RIFIDDOC = 5");
  EXPECT_EQ(c->Analizza("DDT", 5, true), 0);  // the row of quantity 0 is expected
  // The management system's movement of that row.
  Exec(m.Db(),
       "INSERT INTO MOVMAG (ID, MAGAZZINO, CAUSALE, RIFIDDOC, RIFLINEADOC, RIFDATADOC, RIFNUMDOC, RIFNRIGADOC, "
       "CODICECLIENTE, CODICEARTICOLO, QUANTITA, PREZZO) "
       "SELECT 999, MAGAZZINO, CAUSALE, RIFIDDOC, RIFLINEADOC, RIFDATADOC, RIFNUMDOC, 2, CODICECLIENTE, 'ART', 0, 10 "
       "FROM MOVMAG WHERE RIFIDDOC = 5 AND RIFNRIGADOC = 1");
  EXPECT_EQ(c->Analizza("DDT", 5, true), 1);

  // A missing extension against an empty one: the row is not compared there.
  Exec(m.Db(), "UPDATE RIGHEDDT SET CODICEARTICOLO = 'VUOTA', QUANTITAINCIFRE = 1 WHERE NRIGA = 2");
  // The movement follows the row's new article and quantity, so the only thing left to disagree
  // about is the extension.
  Exec(m.Db(), "UPDATE MOVMAG SET CODICEARTICOLO = 'VUOTA', QUANTITA = 1 WHERE ID = 999");
  EXPECT_EQ(c->Analizza("DDT", 5, true), 0);  // one movement more than compared rows
  Exec(m.Db(), "DELETE FROM MOVMAG WHERE ID = 999");
  // With row 2 left out of the comparison, one compared row now faces one movement.
  EXPECT_EQ(c->Analizza("DDT", 5, true), 1);
}

// --- Rows with an article line in their description ---

struct DistintaCase {
  std::string name;
  std::string linea;
  std::string abilita;     // AbilitaDistinte; empty: not set
  std::string disabilita;  // DisabilitaDistinteDDT; empty: not set
  std::string quantita;    // after the 25 characters of code and markers
  // Without a value no movement is stored for the row; 0 is a stored movement of quantity 0.
  std::optional<double> movimento;  // stored movement for the row, with this quantity
  int atteso;
};
void PrintTo(const DistintaCase& c, std::ostream* os) { *os << c.name; }

// When the setting is on, the row counts as one with article VAR/ROS and needs its own movement.
// The quantity is read from a single digit: "5" is 5, while "12" counts as 0, so a movement of 0
// matches and one of 12 does not. When it is off the row expects nothing, so no movement gives 1
// and an extra one gives 0. AbilitaDistinte works only with "1", not "si", and
// DisabilitaDistinteDDT overrides it for invoices as well as for DDT.
const DistintaCase kDistintaCases[] = {
    {.name = "SingleDigitQuantity",
     .linea = "DDT",
     .abilita = "1",
     .disabilita = "",
     .quantita = "5",
     .movimento = 5,
     .atteso = 1},
    {.name = "SingleDigitWithoutMovement",
     .linea = "DDT",
     .abilita = "1",
     .disabilita = "",
     .quantita = "5",
     .movimento = std::nullopt,
     .atteso = 0},
    {.name = "SingleDigitOtherQuantity",
     .linea = "DDT",
     .abilita = "1",
     .disabilita = "",
     .quantita = "5",
     .movimento = 4,
     .atteso = 0},
    {.name = "TwoDigitsAreZero",
     .linea = "DDT",
     .abilita = "1",
     .disabilita = "",
     .quantita = "12",
     .movimento = 0,
     .atteso = 1},
    {.name = "TwoDigitsNotTwelve",
     .linea = "DDT",
     .abilita = "1",
     .disabilita = "",
     .quantita = "12",
     .movimento = 12,
     .atteso = 0},
    {.name = "NotEnabled",
     .linea = "DDT",
     .abilita = "",
     .disabilita = "",
     .quantita = "5",
     .movimento = std::nullopt,
     .atteso = 1},
    {.name = "NotEnabledExtraMovement",
     .linea = "DDT",
     .abilita = "",
     .disabilita = "",
     .quantita = "5",
     .movimento = 5,
     .atteso = 0},
    {.name = "EnabledOnlyByExactlyOne",
     .linea = "DDT",
     .abilita = "si",
     .disabilita = "",
     .quantita = "5",
     .movimento = std::nullopt,
     .atteso = 1},
    {.name = "DisabledForDdt",
     .linea = "DDT",
     .abilita = "1",
     .disabilita = "1",
     .quantita = "5",
     .movimento = std::nullopt,
     .atteso = 1},
    {.name = "DisabledForInvoicesToo",
     .linea = "FATTURE",
     .abilita = "1",
     .disabilita = "1",
     .quantita = "5",
     .movimento = std::nullopt,
     .atteso = 1},
    {.name = "InvoiceEnabled",
     .linea = "FATTURE",
     .abilita = "1",
     .disabilita = "",
     .quantita = "5",
     .movimento = 5,
     .atteso = 1},
};

class PreMovDistintaTest : public ::testing::TestWithParam<DistintaCase> {};

TEST_P(PreMovDistintaTest, TakesPartWhenEnabled) {
  const DistintaCase& c = GetParam();
  PreMovDiProva m;
  if (!c.abilita.empty()) m.Impostazione("AbilitaDistinte", c.abilita);
  if (!c.disabilita.empty()) m.Impostazione("DisabilitaDistinteDDT", c.disabilita);
  RigaDoc descritta;
  descritta.nriga = 2;
  // The defaults of RigaDoc (ART, 2 at 10) have to be cleared, or this would be an ordinary row
  // that Crea writes a movement for.
  descritta.codice = std::nullopt;
  descritta.quantita = std::nullopt;
  descritta.prezzo = std::nullopt;
  // Three asterisks, the code padded to 15 characters, an asterisk, the extension, three more
  // asterisks: 3 + 15 + 1 + 3 + 3 = 25, and the quantity follows.
  descritta.descrizione = "***VAR            *ROS***" + c.quantita;
  // Guards the padding: one space lost in the literal would shift the quantity and make the cases
  // fail for the wrong reason.
  ASSERT_EQ(descritta.descrizione->size(), 25 + c.quantita.size());
  m.Documento(c.linea, TestaDoc{}, {RigaDoc{}, descritta});
  auto componente = Componente(m);
  ASSERT_TRUE(componente->Crea(c.linea, 5));  // the description row gets none
  // Copies warehouse, causal and document references from the movement of row 1, so the new one
  // can differ only in row, article, quantity and price. Price 0 is what matches a row without a
  // price. The quantity goes into the text as 5.000000.
  if (c.movimento) {
    Exec(m.Db(),
         "INSERT INTO MOVMAG (ID, MAGAZZINO, CAUSALE, RIFIDDOC, RIFLINEADOC, RIFDATADOC, RIFNUMDOC, RIFNRIGADOC, "
         "CODICECLIENTE, CODICEARTICOLO, ESTENSIONECODICEART, QUANTITA, PREZZO) "
         "SELECT 999, MAGAZZINO, CAUSALE, RIFIDDOC, RIFLINEADOC, RIFDATADOC, RIFNUMDOC, 2, CODICECLIENTE, 'VAR', 'ROS', " +
             std::to_string(*c.movimento) + ", 0 FROM MOVMAG WHERE RIFIDDOC = 5 AND RIFNRIGADOC = 1");
  }
  EXPECT_EQ(componente->Analizza(c.linea, 5, false), c.atteso);
}

INSTANTIATE_TEST_SUITE_P(Distinte, PreMovDistintaTest, ::testing::ValuesIn(kDistintaCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace corvan::test
