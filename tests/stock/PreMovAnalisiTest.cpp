// Analysis of a document's stored pre-movements against its rows.

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "stock/PreMovDiProva.h"
#include "stock/TPreMovElab.h"

namespace corvan::test {
namespace {

std::unique_ptr<TPreMovElab> Componente(PreMovDiProva& m) {
  auto c = std::make_unique<TPreMovElab>();
  c->SetDitta("PROVA");
  c->SetDatabase(&m.Db());
  return c;
}

// Document 5 of kind `linea` with every compared value set, and its
// pre-movements as the creation writes them.
void DocumentoSpecchiato(PreMovDiProva& m, const std::string& linea, const std::string& tipo = "TV") {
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
  ASSERT_TRUE(Componente(m)->Crea(linea, 5));
}

// --- One comparison broken at a time ---

struct ConfrontoCase {
  std::string name;
  std::string linea;
  std::string modifica;  // run on the stored movements before the analysis
  int atteso;
};
void PrintTo(const ConfrontoCase& c, std::ostream* os) { *os << c.name; }

const std::string kRiga1 = " WHERE RIFIDDOC = 5 AND RIFNRIGADOC = 1";
const std::string kRiga2 = " WHERE RIFIDDOC = 5 AND RIFNRIGADOC = 2";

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

TEST_P(PreMovConfrontoTest, MirrorOrNot) {
  const ConfrontoCase& c = GetParam();
  PreMovDiProva m;
  DocumentoSpecchiato(m, c.linea, c.linea == "DDTCAR" || c.linea == "FATTURECAR" ? "TA" : "TV");
  if (!c.modifica.empty()) Exec(m.Db(), c.modifica);
  EXPECT_EQ(Componente(m)->Analizza(c.linea, 5, false), c.atteso);
}

INSTANTIATE_TEST_SUITE_P(Confronti, PreMovConfrontoTest, ::testing::ValuesIn(kConfrontoCases),
                         [](const auto& info) { return info.param.name; });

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
  EXPECT_EQ(c->Analizza("DDT", 5, true), 1);
  Exec(m.Db(), "UPDATE TIPIDOC SET CAUMAG = '' WHERE TIPODOCUMENTO = 'TSENZA'");
  EXPECT_EQ(c->Analizza("DDT", 5, true), -1);
}

// What the creation writes and the analysis still finds different: a price
// with a third decimal (stored rounded to two), and rows it skips.
struct RestoCase {
  std::string name;
  std::string linea;
  RigaDoc riga;
};
void PrintTo(const RestoCase& c, std::ostream* os) { *os << c.name; }

RigaDoc Seconda(std::optional<double> prezzo, std::optional<double> quantita, std::optional<int> daDdt = {}) {
  RigaDoc r;
  r.nriga = 2;
  r.prezzo = prezzo;
  r.quantita = quantita;
  r.daDdt = daDdt;
  return r;
}

const RestoCase kRestoCases[] = {
    {"PriceWithThirdDecimal", "DDT", Seconda(1.005, 1)},
    {"QuantityZero", "DDT", Seconda(10, 0)},
    {"InvoiceRowFromDdt", "FATTURE", Seconda(10, 1, 1)},
};

class PreMovRestoTest : public ::testing::TestWithParam<RestoCase> {};

TEST_P(PreMovRestoTest, RebuiltAtEveryCheck) {
  PreMovDiProva m;
  m.Documento(GetParam().linea, TestaDoc{}, {RigaDoc{}, GetParam().riga});
  auto c = Componente(m);
  ASSERT_TRUE(c->Crea(GetParam().linea, 5));
  EXPECT_EQ(c->Analizza(GetParam().linea, 5, false), 0);
}

INSTANTIATE_TEST_SUITE_P(Resto, PreMovRestoTest, ::testing::ValuesIn(kRestoCases),
                         [](const auto& info) { return info.param.name; });

// --- Rows with an article line in their description ---

struct DistintaCase {
  std::string name;
  std::string linea;
  std::string abilita;     // AbilitaDistinte; empty: not set
  std::string disabilita;  // DisabilitaDistinteDDT; empty: not set
  std::string quantita;    // after the 25 characters of code and markers
  std::optional<double> movimento;  // stored movement for the row, with this quantity
  int atteso;
};
void PrintTo(const DistintaCase& c, std::ostream* os) { *os << c.name; }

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
  descritta.codice = std::nullopt;
  descritta.quantita = std::nullopt;
  descritta.prezzo = std::nullopt;
  descritta.descrizione = "***VAR            *ROS***" + c.quantita;
  ASSERT_EQ(descritta.descrizione->size(), 25 + c.quantita.size());
  m.Documento(c.linea, TestaDoc{}, {RigaDoc{}, descritta});
  auto componente = Componente(m);
  ASSERT_TRUE(componente->Crea(c.linea, 5));  // the description row gets none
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
