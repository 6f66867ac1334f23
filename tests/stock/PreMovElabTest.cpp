// Creation and cancellation of a document's pre-movements, on real company
// databases built from the schema.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "base/Text.h"
#include "db/DbError.h"
#include "stock/PreMovDiProva.h"
#include "stock/TPreMovElab.h"
#include "stock/TRicalcolatoreProgressivi.h"

namespace corvan::test {
namespace {

// The component receives a raw pointer to the fixture's database, so the PreMovDiProva passed in
// must outlive it. The default user 0 has no current-warehouse setting in the fixture data; the
// warehouse tests pass 7 or 8 to get one.
std::unique_ptr<TPreMovElab> Componente(PreMovDiProva& m, int utente = 0) {
  auto c = std::make_unique<TPreMovElab>();
  c->SetUtente(utente);
  c->SetDitta("PROVA");
  c->SetDatabase(&m.Db());
  return c;
}

// Searching backwards from position 0 leaves position 0 as the one place a match can start, so
// this is a prefix test that never scans the rest of the text. An empty prefix matches.
bool IniziaCon(const std::string& testo, const std::string& inizio) { return testo.rfind(inizio, 0) == 0; }

// --- Net price ---

struct PrezzoCase {
  std::string name;
  // The three discounts are percentages applied one after another, each on the price left by the
  // one before, not added together.
  double prezzo, s1, s2, s3;
  // Digits kept after the decimal point. A negative count rounds to the left of it, so -1 rounds
  // to tens.
  int decimali;
  double atteso;
};
// googletest finds this overload by argument-dependent lookup and prints the case name in failures
// instead of a dump of the struct's bytes.
void PrintTo(const PrezzoCase& c, std::ostream* os) { *os << c.name; }

// Cascading gives 100 * 0.90 * 0.95 = 85.5, where a summed 15% would give 85. The tie cases use
// 0.125, 0.375, 2.5 and 125 because a double holds them exactly, so they are real ties: the
// neighbour with an even last digit wins, giving 0.12, 0.38, 2 and 120. A price like 0.145 would
// already lie to one side of the tie before any rounding.
const PrezzoCase kPrezzoCases[] = {
    {.name = "CascadedDiscounts", .prezzo = 100, .s1 = 10, .s2 = 5, .s3 = 0, .decimali = 2, .atteso = 85.5},
    {.name = "ThreeHalves", .prezzo = 10, .s1 = 50, .s2 = 50, .s3 = 50, .decimali = 2, .atteso = 1.25},
    {.name = "NoDiscount", .prezzo = 7.123, .s1 = 0, .s2 = 0, .s3 = 0, .decimali = 2, .atteso = 7.12},
    {.name = "TieToEvenDown", .prezzo = 0.125, .s1 = 0, .s2 = 0, .s3 = 0, .decimali = 2, .atteso = 0.12},
    {.name = "TieToEvenUp", .prezzo = 0.375, .s1 = 0, .s2 = 0, .s3 = 0, .decimali = 2, .atteso = 0.38},
    {.name = "WholeTieToEven", .prezzo = 2.5, .s1 = 0, .s2 = 0, .s3 = 0, .decimali = 0, .atteso = 2},
    {.name = "ThreeDecimals", .prezzo = 1.23456, .s1 = 0, .s2 = 0, .s3 = 0, .decimali = 3, .atteso = 1.235},
    {.name = "NegativeDecimalsRoundTens", .prezzo = 125, .s1 = 0, .s2 = 0, .s3 = 0, .decimali = -1, .atteso = 120},
    {.name = "NegativePrice", .prezzo = -100, .s1 = 10, .s2 = 0, .s3 = 0, .decimali = 2, .atteso = -90},
};

class PreMovPrezzoNettoTest : public ::testing::TestWithParam<PrezzoCase> {};

// The quantity is fixed at 1, so the result is the net price of one unit. The comparison allows a
// few units in the last place, far less than one rounding step of any case here.
TEST_P(PreMovPrezzoNettoTest, NetUnitPrice) {
  const PrezzoCase& c = GetParam();
  EXPECT_DOUBLE_EQ(PrezzoNetto(c.prezzo, 1.0, c.s1, c.s2, c.s3, c.decimali), c.atteso);
}

// The generator turns the case name into the test name, so the names in a table must be unique and
// made of characters googletest accepts in a test name.
INSTANTIATE_TEST_SUITE_P(Prezzo, PreMovPrezzoNettoTest, ::testing::ValuesIn(kPrezzoCases),
                         [](const auto& info) { return info.param.name; });

TEST(PreMovPrezzoNettoTest, QuantityMultipliesAndDecimalsOutOfRangeFail) {
  EXPECT_DOUBLE_EQ(PrezzoNetto(10, 3, 10, 0, 0, 2), 27);
  EXPECT_THROW(PrezzoNetto(10, 1, 0, 0, 0, 21), ErrorePreMovimenti);
  EXPECT_THROW(PrezzoNetto(10, 1, 0, 0, 0, -21), ErrorePreMovimenti);
}

// --- Eligible rows ---

// A delivery note (5) and an invoice (6) with one row per case, every row
// linked to 777 beforehand; both created once for the whole table.
struct IdoneitaCase {
  std::string name;
  // Kind of document that holds the row, DDT or FATTURE. It selects document 5 or 6 when the case
  // is checked.
  std::string linea;
  // Its row number must be unique within the kind, since the test finds the row's movement and
  // link by that number.
  RigaDoc riga;
  // True when the creation must write a movement for the row. False means no movement, and a link
  // that keeps its earlier value.
  bool premovimentata;
  Valore estensione = {};  // stored ESTENSIONECODICEART when pre-moved
};
void PrintTo(const IdoneitaCase& c, std::ostream* os) { *os << c.name; }

// An unset code, extension or quantity is stored as null, which the cases tell apart from an empty
// text or a zero. The link 777 matches no movement of these tests, so a row left alone (777), a
// row unlinked (null) and a row linked again (a new ID) can be told apart.
RigaDoc Riga(int nriga, std::optional<std::string> codice, std::optional<std::string> estensione = {},
             std::optional<double> quantita = 2) {
  RigaDoc r;
  r.nriga = nriga;
  r.codice = std::move(codice);
  r.estensione = std::move(estensione);
  r.quantita = quantita;
  r.rifMovMag = 777;
  return r;
}
// The origin flag has three states: 1, 0 and null.
RigaDoc RigaDaDdt(int nriga, std::optional<int> daDdt) {
  RigaDoc r = Riga(nriga, "ART");
  r.daDdt = daDdt;
  return r;
}

// A quantity must be present and not zero, but may be negative. The article must be in the master
// and not retired. A null extension and an empty one count as the same, and a text extension must
// match exactly, so ros does not find ROS. On invoices a row flagged as coming from a delivery
// note is skipped, while 0 and null both let it through. Where the extension column is left out, a
// null is expected in the movement, even for the row that carries an empty text.
const IdoneitaCase kIdoneitaCases[] = {
    {"KnownArticle", "DDT", Riga(1, "ART"), true},
    {"QuantityZero", "DDT", Riga(2, "ART", {}, 0), false},
    {"QuantityNull", "DDT", Riga(3, "ART", {}, std::nullopt), false},
    {"NegativeQuantity", "DDT", Riga(4, "ART", {}, -3), true},
    {"ArticleNotInMaster", "DDT", Riga(5, "NESSUNO"), false},
    {"ArticleRetired", "DDT", Riga(6, "RITIRATO"), false},
    {"NoArticleCode", "DDT", Riga(7, std::nullopt), false},
    {"NullExtensionMatchesEmpty", "DDT", Riga(8, "VUOTA"), true},
    {"EmptyExtensionMatchesNull", "DDT", Riga(9, "ART", ""), true},
    {"Extension", "DDT", Riga(10, "VAR", "ROS"), true, "ROS"},
    {"ExtensionCaseCounts", "DDT", Riga(11, "VAR", "ros"), false},
    {"UnknownExtension", "DDT", Riga(12, "VAR", "VER"), false},
    {"InvoiceRowFromDdt", "FATTURE", RigaDaDdt(1, 1), false},
    {"InvoiceRowNotFromDdt", "FATTURE", RigaDaDdt(2, 0), true},
    {"InvoiceRowDaddtNull", "FATTURE", RigaDaDdt(3, std::nullopt), true},
    {"InvoiceQuantityZero", "FATTURE", Riga(4, "ART", {}, 0), false},
};

class PreMovIdoneitaTest : public ::testing::TestWithParam<IdoneitaCase> {
 protected:
  static void SetUpTestSuite() {
    m_ = std::make_unique<PreMovDiProva>();
    std::vector<RigaDoc> ddt, fatture;
    // The conditional yields a reference to one of the two vectors, so each row lands in its own
    // document in table order.
    for (const IdoneitaCase& c : kIdoneitaCases) (c.linea == "DDT" ? ddt : fatture).push_back(c.riga);
    TestaDoc testa;
    // The default head has ID 5, so only the invoice below needs a new one.
    m_->Documento("DDT", testa, ddt);
    testa.id = 6;
    m_->Documento("FATTURE", testa, fatture);
    // One component creates both documents in turn. The cases only read the result afterwards, so
    // their order and any filtering do not matter.
    auto c = Componente(*m_);
    ASSERT_TRUE(c->Crea("DDT", 5));
    ASSERT_TRUE(c->Crea("FATTURE", 6));
  }
  // Destroys the shared database when the suite ends instead of leaving it to static destruction
  // at process exit.
  static void TearDownTestSuite() { m_.reset(); }
  // Static because googletest builds a new fixture object for each case, while the database must
  // serve them all.
  static std::unique_ptr<PreMovDiProva> m_;
};
std::unique_ptr<PreMovDiProva> PreMovIdoneitaTest::m_;

TEST_P(PreMovIdoneitaTest, PreMovedOnlyWhenEligible) {
  const IdoneitaCase& c = GetParam();
  const int doc = c.linea == "DDT" ? 5 : 6;
  const RigaLetta* trovata = nullptr;
  // Kept in a named local because the pointer found below refers to one of its elements; looping
  // over the temporary result would leave that pointer dangling.
  const auto movimenti = m_->MovimentiDocumento(doc);
  for (const RigaLetta& r : movimenti)
    if (r.at("RIFLINEADOC") == "V" && r.at("RIFNRIGADOC") == std::to_string(c.riga.nriga)) trovata = &r;
  // The lookup throws if the row is missing, so a row lost from the document cannot pass for one
  // that was skipped.
  const auto collegamento = m_->Collegamenti(c.linea, doc).at(c.riga.nriga);
  // A skipped row must show both signs: no movement that names it, and a link nobody has cleared
  // or rewritten.
  if (!c.premovimentata) {
    EXPECT_EQ(trovata, nullptr);
    EXPECT_EQ(collegamento, 777);  // left as it was
    return;
  }
  ASSERT_NE(trovata, nullptr);
  EXPECT_EQ(trovata->at("CODICEARTICOLO"), c.riga.codice);
  EXPECT_EQ(trovata->at("ESTENSIONECODICEART"), c.estensione);
  // Compared as numbers, so the way the database writes a quantity as text has no bearing.
  EXPECT_EQ(std::stod(*trovata->at("QUANTITA")), *c.riga.quantita);
  // The link must hold the ID of this very movement, which ties the two tables together in both
  // directions.
  EXPECT_EQ(std::to_string(*collegamento), trovata->at("ID"));
}

INSTANTIATE_TEST_SUITE_P(Idoneita, PreMovIdoneitaTest, ::testing::ValuesIn(kIdoneitaCases),
                         [](const auto& info) { return info.param.name; });

// --- The written columns, for a document of each kind ---

struct ClasseCase {
  std::string name;
  std::string linea;
  // Document type. TV goes with the pre-unload causal PSV and TA with the pre-load causal PCA.
  std::string tipo;
  std::string causale;
  // Counter sales leave the supplier and the order reference of the movement null even though the
  // document has both.
  bool corrispettivo = false;
  // Invoices, outgoing and incoming, leave the purchase price and the applied discount null even
  // though the row has both.
  bool fattura = false;
};
void PrintTo(const ClasseCase& c, std::ostream* os) { *os << c.name; }

const ClasseCase kClasseCases[] = {
    {.name = "DeliveryNote", .linea = "DDT", .tipo = "TV", .causale = "PSV"},
    {.name = "IncomingDeliveryNote", .linea = "DDTCAR", .tipo = "TA", .causale = "PCA"},
    {.name = "CounterSale", .linea = "CORRISP", .tipo = "TV", .causale = "PSV", .corrispettivo = true},
    {.name = "Invoice", .linea = "FATTURE", .tipo = "TV", .causale = "PSV", .corrispettivo = false, .fattura = true},
    {.name = "IncomingInvoice",
     .linea = "FATTURECAR",
     .tipo = "TA",
     .causale = "PCA",
     .corrispettivo = false,
     .fattura = true},
};

class PreMovColonneTest : public ::testing::TestWithParam<ClasseCase> {};

// Writes one document with a row that has nearly everything filled in and a row that leaves the
// optional fields out, then compares whole movements. Because maps are compared, a column that is
// missing, added or different fails the case.
TEST_P(PreMovColonneTest, EveryColumnOfEachPreMovementAndTheLinks) {
  const ClasseCase& c = GetParam();
  PreMovDiProva m;
  TestaDoc testa;
  testa.tipo = c.tipo;
  testa.numero = "A/57";
  testa.fornitore = "F01";
  testa.dataMerce = Giorno(2026, 3, 12);  // not used: no date criterion set
  testa.divisa = 2;
  testa.cambio = 1.25;
  testa.inValuta = 1;
  RigaDoc piena;
  // Rows 3 and 8 leave gaps on purpose: a movement that stored the row's position, 1 or 2, instead
  // of its number would be caught.
  piena.nriga = 3;
  piena.quantita = 3;
  // With discounts of 10 and 5 the expected price is 100 * 0.90 * 0.95 = 85.5.
  piena.prezzo = 100;
  piena.sconto = 10;
  piena.sconto2 = 5;
  piena.provvigione = 4.5;
  piena.seriale = "SN1";
  piena.scadenza = Giorno(2027, 1, 31);
  piena.acquisto = 60;
  piena.scontoApplicato = 7;
  piena.rifMovOrd = 91;
  RigaDoc vuota;
  vuota.nriga = 8;
  vuota.codice = "VAR";
  vuota.estensione = "ROS";
  vuota.quantita = 1.5;
  // The row keeps the default price, 10, so three halvings give the expected 1.25. It carries no
  // serial number, expiry, commission, purchase price, applied discount or order reference, and
  // those columns must then be null.
  vuota.sconto = 50;
  vuota.sconto2 = 50;
  vuota.sconto3 = 50;
  m.Documento(c.linea, testa, {piena, vuota});
  // Read before the creation, since the new IDs are expected to be the next two values, given out
  // in row order.
  const long long generatore = m.Generatore();

  auto componente = Componente(m);
  ASSERT_TRUE(componente->Crea(c.linea, 5));

  const std::string oggi = Date::Today().ToIso();
  // Builds the columns both movements share, which come from the head, the kind and the causal.
  // The ones that depend on the row are added below.
  auto riga = [&](long long id, const std::string& nriga) {
    return RigaLetta{{"ID", std::to_string(id)},
                     {"MAGAZZINO", "1"},
                     {"CAUSALE", c.causale},
                     {"DATA", "2026-03-10"},
                     {"NOMEOPERAZIONE", c.linea + " A/57"},
                     {"RIFIDDOC", "5"},
                     {"RIFLINEADOC", "V"},
                     {"RIFDATADOC", "2026-03-10"},
                     {"RIFNUMDOC", "A/57"},
                     {"RIFNRIGADOC", nriga},
                     {"CODICECLIENTE", "C001"},
                     {"CODICEFORNITORE", c.corrispettivo ? Valore() : Valore("F01")},
                     {"DATAREGISTRAZIONE", oggi},
                     {"CODICEVALUTA", "2"},
                     {"CAMBIOADOTTATO", "1.25"},
                     {"MOVINVALUTA", "1"}};
  };
  RigaLetta primo = riga(generatore + 1, "3");
  primo["CODICEARTICOLO"] = "ART";
  primo["ESTENSIONECODICEART"] = Valore();
  primo["QUANTITA"] = "3";
  primo["PREZZO"] = "85.5";
  // Null on invoices, as the kind's flag says, although the row has 60 here and 7 as applied
  // discount.
  primo["PREZZOACQUISTO"] = c.fattura ? Valore() : Valore("60");
  primo["SCONTOAPPLICATO"] = c.fattura ? Valore() : Valore("7");
  primo["NUMEROSERIALE"] = "SN1";
  primo["DATASCADENZA"] = "2027-01-31";
  primo["PERCONERI"] = "4.5";
  primo["RIFMOVORD"] = c.corrispettivo ? Valore() : Valore("91");
  RigaLetta secondo = riga(generatore + 2, "8");
  secondo["CODICEARTICOLO"] = "VAR";
  secondo["ESTENSIONECODICEART"] = "ROS";
  secondo["QUANTITA"] = "1.5";
  secondo["PREZZO"] = "1.25";
  // The null columns are entered explicitly because map equality needs the key to be present on
  // both sides.
  for (const char* colonna : {"PREZZOACQUISTO", "SCONTOAPPLICATO", "NUMEROSERIALE", "DATASCADENZA", "PERCONERI",
                              "RIFMOVORD"})
    secondo[colonna] = Valore();

  const auto movimenti = m.MovimentiDocumento(5);
  // Stops the test before the two elements are indexed if the count is wrong.
  ASSERT_EQ(movimenti.size(), 2u);
  EXPECT_EQ(movimenti[0], primo);
  EXPECT_EQ(movimenti[1], secondo);
  // The link of each row must point to the movement made from it, which would fail if the two IDs
  // were swapped.
  const std::map<int, std::optional<long long>> collegamenti{{3, generatore + 1}, {8, generatore + 2}};
  EXPECT_EQ(m.Collegamenti(c.linea, 5), collegamenti);

  // The report lists the created movements in the same order, with the row each one came from.
  ASSERT_EQ(componente->Resoconto().premovimenti.size(), 2u);
  EXPECT_EQ(componente->Resoconto().premovimenti[1].id, generatore + 2);
  EXPECT_EQ(componente->Resoconto().premovimenti[1].nriga, 8);
  // Commission and order reference are stored, so the check finds nothing to
  // rebuild right after.
  EXPECT_EQ(componente->Analizza(c.linea, 5, false), 1);
}

INSTANTIATE_TEST_SUITE_P(Classi, PreMovColonneTest, ::testing::ValuesIn(kClasseCases),
                         [](const auto& info) { return info.param.name; });

// --- Goods date ---

struct DataCase {
  std::string name;
  std::string linea;
  // Setting written before the creation. Departure and arrival have separate settings, and each
  // kind of document looks at just one of them.
  std::string impostazione;
  std::string valore;
  // Departure or arrival date of the goods in the head; unset is stored as null.
  std::optional<Date> dataMerce;
  // Expected movement date, which falls back to the document date 2026-03-10 when the criterion is
  // off or has no date to use.
  std::string atteso;
};
void PrintTo(const DataCase& c, std::ostream* os) { *os << c.name; }

// DDT, CORRISP and FATTURE follow the departure setting, DDTCAR and FATTURECAR the arrival one;
// the opposite setting changes nothing. A value other than zero switches the criterion on, as the
// 2 of the counter sale shows, while a text that is not a number counts as off instead of raising
// an error. The goods date may also precede the document date, as 2026-03-09 does.
const DataCase kDataCases[] = {
    {.name = "DepartureWhenSet",
     .linea = "DDT",
     .impostazione = "CriteriDataPartenza",
     .valore = "1",
     .dataMerce = Giorno(2026, 3, 12),
     .atteso = "2026-03-12"},
    {.name = "DocumentDateWithoutDeparture",
     .linea = "DDT",
     .impostazione = "CriteriDataPartenza",
     .valore = "1",
     .dataMerce = std::nullopt,
     .atteso = "2026-03-10"},
    {.name = "CriterionZero",
     .linea = "DDT",
     .impostazione = "CriteriDataPartenza",
     .valore = "0",
     .dataMerce = Giorno(2026, 3, 12),
     .atteso = "2026-03-10"},
    {.name = "CriterionNotANumber",
     .linea = "DDT",
     .impostazione = "CriteriDataPartenza",
     .valore = "si",
     .dataMerce = Giorno(2026, 3, 12),
     .atteso = "2026-03-10"},
    {.name = "ArrivalCriterionNotForDdt",
     .linea = "DDT",
     .impostazione = "CriteriDataArrivo",
     .valore = "1",
     .dataMerce = Giorno(2026, 3, 12),
     .atteso = "2026-03-10"},
    {.name = "ArrivalWhenSet",
     .linea = "DDTCAR",
     .impostazione = "CriteriDataArrivo",
     .valore = "1",
     .dataMerce = Giorno(2026, 3, 11),
     .atteso = "2026-03-11"},
    {.name = "DepartureCriterionNotForIncoming",
     .linea = "DDTCAR",
     .impostazione = "CriteriDataPartenza",
     .valore = "1",
     .dataMerce = Giorno(2026, 3, 11),
     .atteso = "2026-03-10"},
    {.name = "CounterSaleDeparture",
     .linea = "CORRISP",
     .impostazione = "CriteriDataPartenza",
     .valore = "2",
     .dataMerce = Giorno(2026, 3, 13),
     .atteso = "2026-03-13"},
    {.name = "InvoiceDeparture",
     .linea = "FATTURE",
     .impostazione = "CriteriDataPartenza",
     .valore = "1",
     .dataMerce = Giorno(2026, 3, 14),
     .atteso = "2026-03-14"},
    {.name = "IncomingInvoiceArrival",
     .linea = "FATTURECAR",
     .impostazione = "CriteriDataArrivo",
     .valore = "1",
     .dataMerce = Giorno(2026, 3, 9),
     .atteso = "2026-03-09"},
};

class PreMovDataMerceTest : public ::testing::TestWithParam<DataCase> {};

TEST_P(PreMovDataMerceTest, DateOfThePreMovement) {
  const DataCase& c = GetParam();
  PreMovDiProva m;
  m.Impostazione(c.impostazione, c.valore);
  TestaDoc testa;
  testa.dataMerce = c.dataMerce;
  // The default row is an eligible one, so exactly one movement is expected.
  m.Documento(c.linea, testa, {RigaDoc{}});
  ASSERT_TRUE(Componente(m)->Crea(c.linea, 5));
  const auto movimenti = m.MovimentiDocumento(5);
  ASSERT_EQ(movimenti.size(), 1u);
  EXPECT_EQ(movimenti[0].at("DATA"), c.atteso);
  // The reference to the document keeps the document's own date whatever the goods date does.
  EXPECT_EQ(movimenti[0].at("RIFDATADOC"), "2026-03-10");
}

INSTANTIATE_TEST_SUITE_P(Data, PreMovDataMerceTest, ::testing::ValuesIn(kDataCases),
                         [](const auto& info) { return info.param.name; });

// --- Warehouse ---

struct MagazzinoCase {
  std::string name;
  // Series of the document. V is linked to warehouse 1 and V2 to warehouse 2, while VX has no
  // linked warehouse.
  std::string serie;
  // User whose current-warehouse setting is read: 7 has warehouse 4, 8 has a text that is not a
  // number, 0 has none.
  int utente;
  std::optional<int> dalChiamante;  // ImpostaMagazzinoCorrente
  std::optional<int> atteso;        // none: the setting is not a number
};
void PrintTo(const MagazzinoCase& c, std::ostream* os) { *os << c.name; }

// The order of precedence is the series' linked warehouse, then the one given by the caller, then
// the user's setting, then 0. So V2 with a caller's 3 gives 2, VX with user 7 gives 4, and the
// same with a caller's 3 gives 3. A setting that is not a number stops the creation only when it
// is needed: with series V it is never reached.
const MagazzinoCase kMagazzinoCases[] = {
    {"LinkedToTheSeries", "V2", 0, std::nullopt, 2},
    {"LinkedWinsOverTheCaller", "V2", 0, 3, 2},
    {"UsersCurrentWarehouse", "VX", 7, std::nullopt, 4},
    {"NoSettingIsZero", "VX", 0, std::nullopt, 0},
    {"GivenByTheCaller", "VX", 7, 3, 3},
    {"SettingNotANumber", "VX", 8, std::nullopt, std::nullopt},
    {"SettingNotReadWhenLinked", "V", 8, std::nullopt, 1},
};

class PreMovMagazzinoTest : public ::testing::TestWithParam<MagazzinoCase> {};

TEST_P(PreMovMagazzinoTest, WarehouseOfThePreMovements) {
  const MagazzinoCase& c = GetParam();
  PreMovDiProva m;
  TestaDoc testa;
  testa.linea = c.serie;
  m.Documento("DDT", testa, {RigaDoc{}});
  auto componente = Componente(m, c.utente);
  // Must be set before the creation, which picks the warehouse. Leaving it out is different from
  // passing 0.
  if (c.dalChiamante) componente->ImpostaMagazzinoCorrente(*c.dalChiamante);
  if (!c.atteso) {
    // The conversion error reaches the caller under its own type, not wrapped in
    // ErrorePreMovimenti, and it comes before anything is written.
    EXPECT_THROW(componente->Crea("DDT", 5), NotAnInteger);
    EXPECT_THROW(componente->Analizza("DDT", 5, false), NotAnInteger);
    EXPECT_TRUE(m.MovimentiDocumento(5).empty());
    return;
  }
  ASSERT_TRUE(componente->Crea("DDT", 5));
  const auto movimenti = m.MovimentiDocumento(5);
  ASSERT_EQ(movimenti.size(), 1u);
  EXPECT_EQ(movimenti[0].at("MAGAZZINO"), std::to_string(*c.atteso));
  if (c.utente == 8)  // the analysis reads the setting in every case
    EXPECT_THROW(componente->Analizza("DDT", 5, false), NotAnInteger);
  else
    EXPECT_EQ(componente->Analizza("DDT", 5, false), 1);
}

INSTANTIATE_TEST_SUITE_P(Magazzino, PreMovMagazzinoTest, ::testing::ValuesIn(kMagazzinoCases),
                         [](const auto& info) { return info.param.name; });

// --- Progressives ---

TEST(PreMovProgressiviTest, RecalculatedOnTheDocumentsWarehouseInThePeriodBeforeToday) {
  PreMovDiProva m;
  TestaDoc testa;
  // Series V2 puts the movements on warehouse 2, whose current period is opening 3.
  testa.linea = "V2";
  RigaDoc a;
  a.quantita = 4;
  // Copying the row keeps the article, so both rows add up in the same progressive: 4 + 1 = 5.
  RigaDoc b = a;
  b.nriga = 2;
  b.quantita = 1;
  m.Documento("DDT", testa, {a, b});
  auto componente = Componente(m);
  ASSERT_TRUE(componente->Crea("DDT", 5));
  EXPECT_EQ(m.ValoreProgressivo("QPRESCARICATA", 2, 3, "ART"), "5");
  // The other opening of the warehouse, and the other warehouse, get no row at all: the
  // recalculation writes just the period it was given.
  EXPECT_EQ(m.ValoreProgressivo("QPRESCARICATA", 2, 1, "ART"), "(no row)");
  EXPECT_EQ(m.ValoreProgressivo("QPRESCARICATA", 1, 2, "ART"), "(no row)");
  // Two rows of one article lead to one recalculation with the article listed once.
  ASSERT_EQ(componente->Resoconto().ricalcoli.size(), 1u);
  const auto& r = componente->Resoconto().ricalcoli[0];
  EXPECT_EQ(r.magazzino, 2);
  EXPECT_EQ(r.apertura, 3);
  EXPECT_EQ(r.dataInizio, Giorno(2026, 1, 1));
  EXPECT_EQ(r.dataFine, Date::Today());
  EXPECT_EQ(r.articoli, (std::vector<std::pair<std::string, std::string>>{{"ART", ""}}));

  // Incoming goods book a pre-load.
  testa.id = 6;
  // Type TA selects the pre-load causal, so the same article now feeds a different column.
  testa.tipo = "TA";
  m.Documento("DDTCAR", testa, {a});
  ASSERT_TRUE(componente->Crea("DDTCAR", 6));
  EXPECT_EQ(m.ValoreProgressivo("QPRECARICATA", 2, 3, "ART"), "4");
  // The pre-unload of document 5 is still 5, because recalculating the article for document 6
  // counts the movements of both documents.
  EXPECT_EQ(m.ValoreProgressivo("QPRESCARICATA", 2, 3, "ART"), "5");
}

// --- Failures of the creation ---

// Five rows of ART, each linked to 777 beforehand.
struct FallimentoCase {
  std::string name;
  // Sets up the failure once the document is stored. It returns the lock that must stay alive
  // during the call, or null when a database constraint causes the failure and there is nothing to
  // hold.
  std::function<std::unique_ptr<Blocco>(PreMovDiProva&)> prepara;
  // Only the start is compared, since the text that follows comes from the database.
  std::string messaggio;  // start of the error
  // Tells how far the creation got, because each row takes its ID before its movement is written.
  long long idConsumati;  // generator values taken
};
void PrintTo(const FallimentoCase& c, std::ostream* os) { *os << c.name; }

// With the third link locked, rows 1 to 3 have taken an ID: 3. With the second insert refused,
// rows 1 and 2 have: 2. With the progressive locked all five rows are done and the failure comes
// in the recalculation: 5, with a different message.
const FallimentoCase kCreaFallimenti[] = {
    {"LinkOfTheThirdRowLocked",
     [](PreMovDiProva& m) {
       return std::make_unique<Blocco>(m.Demo(), "UPDATE RIGHEDDT SET NOTE = 'x' WHERE CODICEDOCUMENTO = 5 AND NRIGA = 3");
     },
     "Errore interno durante la pre-movimentazione dell'ID DDT 5\r", 3},
    {"InsertOfTheSecondRowRefused",
     [](PreMovDiProva& m) {
       // The row stays eligible with quantity 5000, so it gets as far as the insert and is refused
       // there by the constraint.
       Exec(m.Db(), "ALTER TABLE MOVMAG ADD CONSTRAINT PROVA_QUANTITA CHECK (QUANTITA < 1000)");
       Exec(m.Db(), "UPDATE RIGHEDDT SET QUANTITAINCIFRE = 5000 WHERE NRIGA = 2");
       return std::unique_ptr<Blocco>();
     },
     "Errore interno durante la pre-movimentazione dell'ID DDT 5\r", 2},
    {"ProgressiveLocked",
     [](PreMovDiProva& m) {
       // The progressive must exist beforehand, because a lock needs a row to hold. It belongs to
       // warehouse 1 and opening 2, the ones this document's recalculation writes.
       m.Progressivo(1, 2, "ART", std::nullopt, 0);
       return std::make_unique<Blocco>(m.Demo(), "UPDATE PROGMAG SET UBICAZIONE = 'x' WHERE ID = 1");
     },
     "Fallito il ricalcolo progressivi durante la pre-movimentazione ID DDT 5:\r", 5},
};

class PreMovCreaFallitaTest : public ::testing::TestWithParam<FallimentoCase> {};

// Each case fails at a different depth, yet the movements, links and progressives must all be as
// they were, including the work on rows before the failing one.
TEST_P(PreMovCreaFallitaTest, NothingKeptGeneratorValuesConsumed) {
  PreMovDiProva m;
  std::vector<RigaDoc> righe;
  for (int i = 1; i <= 5; ++i) righe.push_back(Riga(i, "ART"));
  m.Documento("DDT", TestaDoc{}, righe);
  const long long generatore = m.Generatore();
  auto blocco = GetParam().prepara(m);
  try {
    Componente(m)->Crea("DDT", 5);
    // Not fatal, so the state of the database is still checked when the expected exception does
    // not come.
    ADD_FAILURE() << "no error";
  } catch (const ErrorePreMovimenti& e) {
    EXPECT_TRUE(IniziaCon(e.what(), GetParam().messaggio)) << e.what();
    EXPECT_GT(std::string(e.what()).size(), GetParam().messaggio.size()) << "the database's message follows";
  }
  // Releases the lock before the checks; in the cases without a lock this does nothing.
  blocco.reset();
  EXPECT_TRUE(m.MovimentiDocumento(5).empty());
  for (const auto& [nriga, collegamento] : m.Collegamenti("DDT", 5)) EXPECT_EQ(collegamento, 777) << nriga;
  // Firebird generators work outside transactions, so the rollback does not give back the IDs and
  // the next creation leaves a gap.
  EXPECT_EQ(m.Generatore(), generatore + GetParam().idConsumati);
  // Five rows of 2 would make 10. The check is for inequality because the progressive may be
  // missing or be the 0 set up by the locked case.
  EXPECT_NE(m.ValoreProgressivo("QPRESCARICATA", 1, 2, "ART"), "10");
}

INSTANTIATE_TEST_SUITE_P(Crea, PreMovCreaFallitaTest, ::testing::ValuesIn(kCreaFallimenti),
                         [](const auto& info) { return info.param.name; });

TEST(PreMovCreaTest, CancellationStaysCommittedWhenTheNextCreationFails) {
  PreMovDiProva m;
  m.Documento("DDT", TestaDoc{}, {Riga(1, "ART"), Riga(2, "VUOTA")});
  auto componente = Componente(m);
  ASSERT_TRUE(componente->Crea("DDT", 5));
  EXPECT_EQ(m.ValoreProgressivo("QPRESCARICATA", 1, 2, "ART"), "2");
  // The cancellation commits on its own, so the failure provoked below can undo only the second
  // creation.
  ASSERT_TRUE(componente->Azzera("DDT", 5));
  const long long generatore = m.Generatore();
  {
    // With row 2 locked, row 1 is already inserted and linked when the creation fails, so there is
    // real work to roll back and two IDs are used up.
    Blocco blocco(m.Demo(), "UPDATE RIGHEDDT SET NOTE = 'x' WHERE CODICEDOCUMENTO = 5 AND NRIGA = 2");
    EXPECT_THROW(componente->Crea("DDT", 5), ErrorePreMovimenti);
  }
  EXPECT_TRUE(m.MovimentiDocumento(5).empty());
  // Null rather than 777 or a new ID: the state left by the cancellation is what the rollback
  // returns to.
  for (const auto& [nriga, collegamento] : m.Collegamenti("DDT", 5)) EXPECT_EQ(collegamento, std::nullopt) << nriga;
  EXPECT_EQ(m.ValoreProgressivo("QPRESCARICATA", 1, 2, "ART"), "0");
  EXPECT_EQ(m.Generatore(), generatore + 2);
  // The report must not go on listing movements that were rolled back.
  EXPECT_TRUE(componente->Resoconto().premovimenti.empty());
  // The check finds nothing stored, so the next one rebuilds.
  EXPECT_EQ(componente->Analizza("DDT", 5, false), 0);
}

// --- Bad input ---

TEST(PreMovCreaTest, UnknownKindNoHeadNoCausalNoEligibleRowWriteNothing) {
  PreMovDiProva m;
  m.Documento("DDT", TestaDoc{}, {Riga(1, "ART")});
  // Document 6 has a type without a pre-movement causal.
  TestaDoc senza;
  senza.id = 6;
  senza.tipo = "TSENZA";
  m.Documento("DDT", senza, {Riga(1, "ART")});
  // Document 7 has a valid head and causal but no eligible row: one article is unknown and the
  // other is missing.
  TestaDoc vuoto;
  vuoto.id = 7;
  m.Documento("DDT", vuoto, {Riga(1, "NESSUNO"), Riga(2, std::nullopt)});
  // A movement under a different causal, to show that the refused cancellation of document 6
  // leaves it alone.
  m.MovimentoDocumento(900, 6, "V", "VEN", 1, "ART", std::nullopt, 1, 1);
  const long long generatore = m.Generatore();
  auto c = Componente(m);
  // Kinds are case-sensitive. The two writing calls answer an unknown kind with false, whereas the
  // analysis and the existence check throw, since their ordinary results would be misleading.
  EXPECT_FALSE(c->Crea("ddt", 5));
  EXPECT_FALSE(c->Azzera("ddt", 5));
  EXPECT_THROW(c->Analizza("ddt", 5, false), ErrorePreMovimenti);
  EXPECT_THROW(c->EsisteDocumento("ddt", 5), ErrorePreMovimenti);
  EXPECT_FALSE(c->Crea("DDT", 99));
  EXPECT_FALSE(c->Azzera("DDT", 99));
  // For the analysis -1 means it cannot be done, here because there is no head; 0 would ask for a
  // rebuild.
  EXPECT_EQ(c->Analizza("DDT", 99, false), -1);
  EXPECT_FALSE(c->EsisteDocumento("DDT", 99));
  EXPECT_TRUE(c->EsisteDocumento("DDT", 5));
  EXPECT_FALSE(c->Crea("DDT", 6));
  EXPECT_FALSE(c->Azzera("DDT", 6));
  EXPECT_FALSE(c->Crea("DDT", 7));
  EXPECT_TRUE(m.MovimentiDocumento(5).empty());
  EXPECT_EQ(m.MovimentiDocumento(6).size(), 1u);  // the other causal's movement stays
  EXPECT_TRUE(m.MovimentiDocumento(7).empty());
  EXPECT_EQ(m.Collegamenti("DDT", 6).at(1), 777);
  EXPECT_EQ(m.Collegamenti("DDT", 7).at(1), 777);
  // No ID was drawn, so each call gave up before reaching the step that numbers a movement.
  EXPECT_EQ(m.Generatore(), generatore);
}

TEST(PreMovCreaTest, MissingGeneratorFailsBeforeWriting) {
  PreMovDiProva m;
  m.Documento("DDT", TestaDoc{}, {Riga(1, "ART")});
  // Without its sequence no ID can be drawn, which fails the creation before its first insert.
  Exec(m.Db(), "DROP SEQUENCE IDMOVMAGCOUNTER");
  EXPECT_THROW(Componente(m)->Crea("DDT", 5), DbError);
  EXPECT_TRUE(m.MovimentiDocumento(5).empty());
  EXPECT_EQ(m.Collegamenti("DDT", 5).at(1), 777);
}

// --- Cancellation ---

class PreMovAzzeraTest : public ::testing::Test {
 protected:
  // Document 5 on series V (warehouse 1): rows 1..3 of ART, VUOTA and
  // VAR/ROS, linked to 777, and row 4 without article.
  void SetUp() override {
    m_.Documento("DDT", TestaDoc{}, {Riga(1, "ART"), Riga(2, "VUOTA"), Riga(3, "VAR", "ROS"), Riga(4, std::nullopt)});
  }
  // Recalculates what the movements of the document count now, as a stale
  // state to start from.
  void Ricalcola(int magazzino, const std::string& codice) {
    // Works on a calculator of its own, so the component's report is not touched. Warehouse and
    // period are chosen first, then the article, then the calculation runs.
    TRicalcolatoreProgressivi r(m_.Db());
    r.ImpostaMagazzinoPeriodo(magazzino, Date::Today());
    r.AggiungiArticolo(codice);
    r.Calcola(true);
  }

  PreMovDiProva m_;
};

// Having nothing to delete is a success, but the links are cleared only when something was
// deleted, so the rows keep 777 here.
TEST_F(PreMovAzzeraTest, NeverPreMovedTrueAndRowsUntouched) {
  auto c = Componente(m_);
  EXPECT_TRUE(c->Azzera("DDT", 5));
  for (int nriga = 1; nriga <= 4; ++nriga) EXPECT_EQ(m_.Collegamenti("DDT", 5).at(nriga), 777) << nriga;
  EXPECT_TRUE(c->Resoconto().premovimenti.empty());
}

TEST_F(PreMovAzzeraTest, DeletesAndRecalculatesOnlyTheDocumentsPreMovementsAndUnlinksEveryRow) {
  auto c = Componente(m_);
  ASSERT_TRUE(c->Crea("DDT", 5));
  m_.MovimentoDocumento(900, 5, "V", "VEN", 1, "RITIRATO", std::nullopt, 1, 1);  // another causal
  m_.MovimentoDocumento(901, 5, "VX", "PSV", 1, "RITIRATO", std::nullopt, 1, 1);  // another series
  // Counts movement 900, which brings the sold quantity of RITIRATO to 1. Movement 902 is added
  // after this on purpose: if the cancellation recalculated the article too, the value would
  // become 2.
  Ricalcola(1, "RITIRATO");
  m_.MovimentoDocumento(902, 5, "V", "VEN", 1, "RITIRATO", std::nullopt, 1, 1);
  // Three movements from the creation plus the three added by hand.
  ASSERT_EQ(m_.MovimentiDocumento(5).size(), 6u);
  EXPECT_EQ(m_.ValoreProgressivo("QPRESCARICATA", 1, 2, "ART"), "2");

  ASSERT_TRUE(c->Azzera("DDT", 5));
  const auto rimasti = m_.MovimentiDocumento(5);
  // A movement is removed only when document, series and causal all match, so 900 and 902 survive
  // by causal and 901 by series.
  ASSERT_EQ(rimasti.size(), 3u);
  EXPECT_EQ(rimasti[0].at("ID"), "900");
  EXPECT_EQ(rimasti[1].at("ID"), "901");
  EXPECT_EQ(rimasti[2].at("ID"), "902");
  // Row 4 was never pre-moved and is unlinked all the same.
  for (int nriga = 1; nriga <= 4; ++nriga) EXPECT_EQ(m_.Collegamenti("DDT", 5).at(nriga), std::nullopt) << nriga;
  EXPECT_EQ(m_.ValoreProgressivo("QPRESCARICATA", 1, 2, "ART"), "0");
  EXPECT_EQ(m_.ValoreProgressivo("QPRESCARICATA", 1, 2, "VUOTA"), "0");
  // Not recalculated: still without movement 902.
  EXPECT_EQ(m_.ValoreProgressivo("QVENDUTA", 1, 2, "RITIRATO"), "1");

  const auto& r = c->Resoconto();
  ASSERT_EQ(r.premovimenti.size(), 3u);
  EXPECT_EQ(r.premovimenti[0].codice, "ART");
  EXPECT_EQ(r.premovimenti[2].codice, "VUOTA");  // by code, then extension
  // RITIRATO is absent from the list because none of its movements was removed.
  ASSERT_EQ(r.ricalcoli.size(), 1u);
  EXPECT_EQ(r.ricalcoli[0].magazzino, 1);
  EXPECT_EQ(r.ricalcoli[0].articoli,
            (std::vector<std::pair<std::string, std::string>>{{"ART", ""}, {"VAR", "ROS"}, {"VUOTA", ""}}));
}

// The document's pre-movements lie on its warehouse (1) and on warehouse 2:
// each warehouse is recalculated in its own period, so neither keeps counting
// a removed movement.
TEST_F(PreMovAzzeraTest, EveryWarehouseOfARemovedPreMovementIsRecalculated) {
  // Put in directly, as movements left by an earlier state of the document, since a creation
  // writes to one warehouse only.
  m_.MovimentoDocumento(900, 5, "V", "PSV", 1, "ART", std::nullopt, 2, 1);
  m_.MovimentoDocumento(901, 5, "V", "PSV", 2, "ART", std::nullopt, 5, 1);
  m_.MovimentoDocumento(902, 5, "V", "PSV", 2, "VUOTA", std::nullopt, 3, 2);
  // Brings the progressives up to date first, so the zeros expected later prove a recalculation
  // and not a missing row.
  Ricalcola(1, "ART");
  Ricalcola(2, "ART");
  Ricalcola(2, "VUOTA");
  ASSERT_EQ(m_.ValoreProgressivo("QPRESCARICATA", 1, 2, "ART"), "2");
  ASSERT_EQ(m_.ValoreProgressivo("QPRESCARICATA", 2, 3, "ART"), "5");

  auto c = Componente(m_);
  ASSERT_TRUE(c->Azzera("DDT", 5));
  EXPECT_TRUE(m_.MovimentiDocumento(5).empty());
  EXPECT_EQ(m_.ValoreProgressivo("QPRESCARICATA", 1, 2, "ART"), "0");
  EXPECT_EQ(m_.ValoreProgressivo("QPRESCARICATA", 2, 3, "ART"), "0");
  EXPECT_EQ(m_.ValoreProgressivo("QPRESCARICATA", 2, 3, "VUOTA"), "0");
  // VUOTA was removed only from warehouse 2, so warehouse 1 must not gain a row for it: articles
  // are kept apart by warehouse.
  EXPECT_EQ(m_.ValoreProgressivo("QPRESCARICATA", 1, 2, "VUOTA"), "(no row)");

  const auto& r = c->Resoconto().ricalcoli;
  // One recalculation per warehouse, in warehouse order. The current period is opening 2 on
  // warehouse 1 and opening 3 on warehouse 2, so a shared period would update the wrong row for
  // one of them.
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].magazzino, 1);
  EXPECT_EQ(r[0].apertura, 2);
  EXPECT_EQ(r[0].articoli, (std::vector<std::pair<std::string, std::string>>{{"ART", ""}}));
  EXPECT_EQ(r[1].magazzino, 2);
  EXPECT_EQ(r[1].apertura, 3);
  EXPECT_EQ(r[1].dataInizio, Giorno(2026, 1, 1));
  EXPECT_EQ(r[1].articoli, (std::vector<std::pair<std::string, std::string>>{{"ART", ""}, {"VUOTA", ""}}));
}

TEST_F(PreMovAzzeraTest, NoPreMovementCausalFalseAndNothingTouched) {
  // Changing the type afterwards takes the causal away from a document that already has movements.
  // With no causal to select by, even the PSV movement stays.
  Exec(m_.Db(), "UPDATE DDT SET TIPODOCUMENTO = 'TSENZA' WHERE ID = 5");
  m_.MovimentoDocumento(900, 5, "V", "VEN", 1, "ART", std::nullopt, 2, 1);
  m_.MovimentoDocumento(901, 5, "V", "PSV", 1, "ART", std::nullopt, 2, 1);
  EXPECT_FALSE(Componente(m_)->Azzera("DDT", 5));
  EXPECT_EQ(m_.MovimentiDocumento(5).size(), 2u);
  EXPECT_EQ(m_.Collegamenti("DDT", 5).at(1), 777);
}

// The three failures hit the three steps of the cancellation, deletion, recalculation and
// unlinking, each with its own message.
const FallimentoCase kAzzeraFallimenti[] = {
    {"DeleteOfTheSecondLocked",
     [](PreMovDiProva& m) { return std::make_unique<Blocco>(m.Demo(), "UPDATE MOVMAG SET QUANTITA = QUANTITA WHERE ID = 901"); },
     "Errore interno durante l'annullamento pre-mov. dell'ID DDT 5\r", 0},
    {"ProgressiveLocked",
     [](PreMovDiProva& m) {
       // VUOTA comes last in the recalculation order, so other articles have been handled when the
       // lock is met.
       m.Progressivo(1, 2, "VUOTA", std::nullopt, 0);
       return std::make_unique<Blocco>(m.Demo(), "UPDATE PROGMAG SET UBICAZIONE = 'x' WHERE ID = 1");
     },
     "Fallito il ricalcolo progressivi durante l'annullamento pre.mov. ID DDT 5:\r", 0},
    {"RowLocked",
     [](PreMovDiProva& m) {
       // Locks the row without an article. It has no movement to delete, but the unlinking covers
       // it too and so fails.
       return std::make_unique<Blocco>(m.Demo(), "UPDATE RIGHEDDT SET NOTE = 'x' WHERE CODICEDOCUMENTO = 5 AND NRIGA = 4");
     },
     "Fallito aggiornamento righe ID DDT 5:\r", 0},
};

class PreMovAzzeraFallitaTest : public ::testing::TestWithParam<FallimentoCase> {};

TEST_P(PreMovAzzeraFallitaTest, EverythingStaysAsItWas) {
  PreMovDiProva m;
  m.Documento("DDT", TestaDoc{}, {Riga(1, "ART"), Riga(2, "VUOTA"), Riga(3, "VAR", "ROS"), Riga(4, std::nullopt)});
  // Inserted directly, so no progressive has been calculated and no ID drawn before the
  // cancellation starts.
  m.MovimentoDocumento(900, 5, "V", "PSV", 1, "ART", std::nullopt, 2, 1);
  m.MovimentoDocumento(901, 5, "V", "PSV", 1, "VAR", "ROS", 2, 3);
  m.MovimentoDocumento(902, 5, "V", "PSV", 1, "VUOTA", std::nullopt, 2, 2);
  auto blocco = GetParam().prepara(m);
  try {
    Componente(m)->Azzera("DDT", 5);
    ADD_FAILURE() << "no error";
  } catch (const ErrorePreMovimenti& e) {
    EXPECT_TRUE(IniziaCon(e.what(), GetParam().messaggio)) << e.what();
    EXPECT_GT(std::string(e.what()).size(), GetParam().messaggio.size());
  }
  blocco.reset();
  EXPECT_EQ(m.MovimentiDocumento(5).size(), 3u);
  for (int nriga = 1; nriga <= 4; ++nriga) EXPECT_EQ(m.Collegamenti("DDT", 5).at(nriga), 777) << nriga;
  // The article had no progressive before the call, so one created by the recalculation must have
  // been rolled back with the rest.
  EXPECT_EQ(m.ValoreProgressivo("QPRESCARICATA", 1, 2, "ART"), "(no row)");
}

INSTANTIATE_TEST_SUITE_P(Azzera, PreMovAzzeraFallitaTest, ::testing::ValuesIn(kAzzeraFallimenti),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace corvan::test
