/*
 * Checks the recalculation of one article's stock progressives from movements, orders and
 * settings. A fixture opens the caller's transaction and builds the recalculator on it; a test
 * then sets the period, sets the article, which loads any stored row, and calculates with or
 * without writing. Settings and data are therefore put in the database before the recalculator is
 * created. Tables of cases cover prices, quantities, periods and locations, while single tests
 * look at the written row, its id and the ownership of the transaction.
 */
#include "stock/TRicalcoloProgMag.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "db/DbError.h"
#include "db/Transaction.h"
#include "db/archivio/Transazioni.h"
#include "stock/LimitiPeriodo.h"
#include "stock/MagazzinoDiProva.h"

namespace corvan::test {
namespace {

constexpr Date kFine2025 = Giorno(2025, 12, 31);

class RicalcoloTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The recalculator works in the transaction held by t_, so it is released first. The rollback
    // then discards whatever a test left pending.
    r_.reset();
    if (t_ && t_->InTransaction()) t_->Rollback();
    t_.reset();
  }

  // A recalculator in a snapshot of the caller, set on warehouse 1, period 2
  // (2025) up to the end of 2025.
  TRicalcoloProgMag& Ricalcolo(bool periodo2025 = true) {
    // The snapshot is taken here, so movements and rows must be stored before this call to be
    // seen. Each test calls it once, since r_ refers to the transaction that t_ holds.
    t_ = TransazioneConcorrente(m_.Db());
    r_ = std::make_unique<TRicalcoloProgMag>(m_.Db(), *t_);
    // Tests that choose the period themselves pass false and must set one before calculating.
    if (periodo2025) r_->ImpostaMagazzinoPeriodo(1, 2, kFine2025);
    return *r_;
  }

  // Recalculates article ART (or another) of 2025 without writing.
  TRicalcoloProgMag& Calcola(const std::string& codice = "ART", const std::string& estensione = {}) {
    TRicalcoloProgMag& r = Ricalcolo();
    // The period has to be set already: the stored row is looked up by warehouse and opening as
    // well as by article.
    r.ImpostaArticolo(codice, estensione);
    r.CalcolaProgressivi();
    return r;
  }

  MagazzinoDiProva m_;
  // Declared before r_, so that even without TearDown the recalculator would be destroyed before
  // its transaction.
  std::unique_ptr<Transaction> t_;
  std::unique_ptr<TRicalcoloProgMag> r_;
};

// --- Average and weighted prices, negative-stock flag ---

struct PrezzoCase {
  // One set of movements with the two settings that select the calculation. The settings are
  // strings because that is how they are stored, and the tests also rely on malformed ones being
  // accepted.
  std::string name;
  std::string metodo;    // MetodoCalcoloPrezzoMedio
  std::string criterio;  // CriteriCalcoloPrMedPonderato
  std::vector<Movimento> movimenti;
  double prezzoMedio;
  double prezzoPonderato;
  // The flag expected after both prices are calculated. Where the two disagree, the weighted price
  // decides.
  bool negativo;
};
void PrintTo(const PrezzoCase& c, std::ostream* os) { *os << c.name; }

const Date kApertura2025 = Giorno(2025, 1, 1);

// Method 0 averages opening and loads over the period and ignores sales: 10 at 4 and 30 at 8 give
// 280 / 40 = 7. Method 1 follows the stock: 10 at 5, less 4 sold, leaves 6 worth 30, and 6 more at
// 8 make 78 / 12 = 6.5. A load that finds negative stock starts again from its own price. A load
// of 0.005 changes nothing, while one of 0.01 at 100 gives 51 / 10.01.
const PrezzoCase kPrezzoCases[] = {
    {.name = "PeriodAverageOfOpeningAndLoad",
     .metodo = "0",
     .criterio = "0",
     .movimenti = {{"APE", kApertura2025, 10, 5}, {"ACQ", Giorno(2025, 2, 1), 10, 7}},
     .prezzoMedio = 6,
     .prezzoPonderato = 6,
     .negativo = false},
    {.name = "PeriodAverageWithNothingIsZero",
     .metodo = "0",
     .criterio = "0",
     .movimenti = {},
     .prezzoMedio = 0,
     .prezzoPonderato = 0,
     .negativo = false},
    {.name = "PeriodAverageOfNegativeOpeningIsTheValue",
     .metodo = "0",
     .criterio = "0",
     .movimenti = {{"APE", kApertura2025, -5, 10}},
     .prezzoMedio = -50,
     .prezzoPonderato = 10,
     .negativo = true},
    {.name = "PeriodAverageOnlyOfLoads",
     .metodo = "0",
     .criterio = "0",
     .movimenti = {{"ACQ", Giorno(2025, 2, 1), 10, 4},
                   {"VEN", Giorno(2025, 2, 2), 5, 100},
                   {"ACQ", Giorno(2025, 2, 3), 30, 8}},
     .prezzoMedio = 7,
     .prezzoPonderato = 260 / 35.0,
     .negativo = false},
    {.name = "MovingAverageLoadUnloadLoad",
     .metodo = "1",
     .criterio = "0",
     .movimenti = {{"ACQ", Giorno(2025, 2, 1), 10, 5},
                   {"VEN", Giorno(2025, 2, 2), 4, 9},
                   {"ACQ", Giorno(2025, 2, 3), 6, 8}},
     .prezzoMedio = 6.5,
     .prezzoPonderato = 6.5,
     .negativo = false},
    {.name = "MovingAverageFromOpening",
     .metodo = "1",
     .criterio = "0",
     .movimenti = {{"APE", kApertura2025, 10, 5}, {"ACQ", Giorno(2025, 2, 1), 10, 7}},
     .prezzoMedio = 6,
     .prezzoPonderato = 6,
     .negativo = false},
    {.name = "MovingAverageFromNegativeStock",
     .metodo = "1",
     .criterio = "0",
     .movimenti = {{"VEN", Giorno(2025, 2, 1), 3, 9}, {"ACQ", Giorno(2025, 2, 2), 5, 4}},
     .prezzoMedio = 4,
     .prezzoPonderato = 4,
     .negativo = true},
    {.name = "MovingAverageUnloadBelowZeroKeepsPrice",
     .metodo = "1",
     .criterio = "0",
     .movimenti = {{"ACQ", Giorno(2025, 2, 1), 2, 5}, {"VEN", Giorno(2025, 2, 2), 3, 9}},
     .prezzoMedio = 5,
     .prezzoPonderato = 5,
     .negativo = true},
    {.name = "LoadBelowOneHundredthKeepsPrice",
     .metodo = "1",
     .criterio = "0",
     .movimenti = {{"ACQ", Giorno(2025, 2, 1), 10, 5}, {"ACQ", Giorno(2025, 2, 2), 0.005, 100}},
     .prezzoMedio = 5,
     .prezzoPonderato = 5,
     .negativo = false},
    {.name = "LoadOfOneHundredthCounts",
     .metodo = "1",
     .criterio = "0",
     .movimenti = {{"ACQ", Giorno(2025, 2, 1), 10, 5}, {"ACQ", Giorno(2025, 2, 2), 0.01, 100}},
     .prezzoMedio = 51 / 10.01,
     .prezzoPonderato = 51 / 10.01,
     .negativo = false},
    // 12.35 is not a float: it enters the moving average as 12.350000381469727.
    {.name = "PriceEntersInSinglePrecision",
     .metodo = "1",
     .criterio = "0",
     .movimenti = {{"ACQ", Giorno(2025, 2, 1), 10, 12.35}},
     .prezzoMedio = 12.350000381469727,
     .prezzoPonderato = 12.350000381469727,
     .negativo = false},
    {.name = "MethodTwoLeavesAveragePriceZero",
     .metodo = "2",
     .criterio = "0",
     .movimenti = {{"APE", kApertura2025, 10, 5},
                   {"ACQ", Giorno(2025, 2, 1), 10, 7},
                   {"VEN", Giorno(2025, 2, 2), 30, 9}},
     .prezzoMedio = 0,
     .prezzoPonderato = 6,
     .negativo = true},
    // The average sees only the sale (RET does not take part in it) and finds
    // negative stock; the weighted price sees the load first. Its flag is kept.
    {.name = "FlagIsTheWeightedPrices",
     .metodo = "1",
     .criterio = "0",
     .movimenti = {{"RET", Giorno(2025, 2, 1), 10, 2}, {"VEN", Giorno(2025, 2, 2), 3, 9}},
     .prezzoMedio = 0,
     .prezzoPonderato = 2,
     .negativo = false},
    {.name = "CriterionOneOnlyAveragePriceCausals",
     .metodo = "0",
     .criterio = "1",
     .movimenti = {{"RET", Giorno(2025, 2, 1), 10, 2}, {"ACQ", Giorno(2025, 2, 2), 10, 4}},
     .prezzoMedio = 4,
     .prezzoPonderato = 4,
     .negativo = false},
    // Neither the closing unload nor the causal that moves nothing enter.
    {.name = "CriterionZeroEveryCausalMovingStock",
     .metodo = "0",
     .criterio = "0",
     .movimenti = {{"RET", Giorno(2025, 2, 1), 10, 2},
                   {"ACQ", Giorno(2025, 2, 2), 10, 4},
                   {"NOP", Giorno(2025, 2, 3), 10, 1000},
                   {"CHI", Giorno(2025, 12, 31), 100, 1}},
     .prezzoMedio = 4,
     .prezzoPonderato = 3,
     .negativo = false},
    // Opening price: quantity-weighted, rounded to three decimals.
    {.name = "OpeningPriceWeightedByQuantity",
     .metodo = "1",
     .criterio = "0",
     .movimenti = {{"APE", kApertura2025, 1, 1}, {"APE", kApertura2025, 2, 2}},
     .prezzoMedio = 1.667,
     .prezzoPonderato = 1.667,
     .negativo = false},
    // Opening weights that cancel out give no opening price, not a failure.
    {.name = "OpeningWeightsCancellingOut",
     .metodo = "0",
     .criterio = "0",
     .movimenti = {{"APE", kApertura2025, 5, 2}, {"APE", kApertura2025, -5, 3}, {"ACQ", Giorno(2025, 2, 1), 10, 4}},
     .prezzoMedio = 4,
     .prezzoPonderato = 4,
     .negativo = false},
};

class PrezziTest : public RicalcoloTest, public ::testing::WithParamInterface<PrezzoCase> {};

TEST_P(PrezziTest, PricesAndFlag) {
  const PrezzoCase& c = GetParam();
  // Both settings must be stored before Calcola, because the recalculator reads them when it is
  // built.
  m_.Impostazione("MetodoCalcoloPrezzoMedio", c.metodo);
  m_.Impostazione("CriteriCalcoloPrMedPonderato", c.criterio);
  for (const Movimento& mov : c.movimenti) m_.Aggiungi(mov);
  TRicalcoloProgMag& r = Calcola();
  // Negative opening stock is a special case of method 0: -5 at 10 gives -50, the value and not a
  // unit price, whereas the weighted price stays at 10.
  EXPECT_DOUBLE_EQ(r.PrezzoMedio(), c.prezzoMedio);
  // The weighted price takes sales out at the current price. In PeriodAverageOnlyOfLoads 10 at 4
  // less 5 sold leaves 20 of value, and 30 at 8 bring it to 260 over 35 pieces. Criterion 0 also
  // admits RET, so 10 at 2 and 10 at 4 give 3; criterion 1 leaves RET out and gives 4.
  EXPECT_DOUBLE_EQ(r.PrezzoMedioPonderato(), c.prezzoPonderato);
  // A passing dip is enough to set the flag: selling 3 and then loading 5 ends at 2 pieces but
  // still reports negative stock.
  EXPECT_EQ(r.StatusNegativita(), c.negativo);
}

INSTANTIATE_TEST_SUITE_P(Prezzi, PrezziTest, ::testing::ValuesIn(kPrezzoCases),
                         [](const auto& info) { return info.param.name; });

TEST_F(RicalcoloTest, SinglePrecisionPriceIsNotTheDecimalOne) {
  m_.Impostazione("MetodoCalcoloPrezzoMedio", "1");
  m_.Aggiungi(Movimento{"ACQ", Giorno(2025, 2, 1), 10, 12.35});
  TRicalcoloProgMag& r = Calcola();
  // Compared exactly and not with EXPECT_DOUBLE_EQ: the point is the rounding to float, which
  // moves 12.35 by about 4e-7.
  EXPECT_EQ(r.PrezzoMedio(), static_cast<double>(12.35f));
  EXPECT_NE(r.PrezzoMedio(), 12.35);
}

// --- Quantities, last sale and purchase ---

struct QuantitaCase {
  // Each case brings its own check, so that it looks only at the progressives it is about and
  // leaves the others unstated.
  std::string name;
  std::vector<Movimento> movimenti;
  std::vector<RigaOrdine> ordini;
  std::string estensione;  // of the article recalculated
  std::function<void(const TRicalcoloProgMag&)> verifica;
};
void PrintTo(const QuantitaCase& c, std::ostream* os) { *os << c.name; }

// For cases where the price does not matter; it is fixed at 1. Leaving out the extension stores a
// null, while "" stores an empty string, a difference that EmptyExtensionIsNullOrEmpty needs.
Movimento Mov(std::string causale, Date data, double quantita, std::optional<std::string> estensione = {}) {
  Movimento m{std::move(causale), data, quantita, 1};
  m.estensione = std::move(estensione);
  return m;
}

// A purchase that carries a document date and line besides its movement date. The last purchase is
// chosen by these two, so the cases set them apart from the movement date.
Movimento Acquisto(Date data, double quantita, double prezzo, Date rifData, int rifRiga) {
  Movimento m{"ACQ", data, quantita, prezzo};
  m.rifDataDoc = rifData;
  m.rifRigaDoc = rifRiga;
  return m;
}

// Both ends of the period are inclusive: the loads of 2 on 1 January and 3 on 31 December count,
// those of 2024 and 2026 do not, which gives 5. An empty extension gathers null and "" alike, 3 +
// 4 = 7, and leaves out ROS. A named extension is matched by case, so ros stays out of ROS.
const QuantitaCase kQuantitaCases[] = {
    {"ClosingCausalLeftOutOpeningCounted",
     {Mov("APE", kApertura2025, 10), Mov("ACQ", Giorno(2025, 3, 1), 5), Mov("VEN", Giorno(2025, 4, 1), 3),
      Mov("CHI", Giorno(2025, 12, 31), 12)},
     {},
     "",
     [](const TRicalcoloProgMag& r) {
       // 10 + 5 - 3 = 12. Had the closing unload of 12 been counted, nothing would be left.
       EXPECT_DOUBLE_EQ(r.QuantitaPresente(), 12);
       // The opening enters the quantity on hand but not the purchased one, which stays at 5.
       EXPECT_DOUBLE_EQ(r.QuantitaAcquistata(), 5);
       EXPECT_DOUBLE_EQ(r.QuantitaVenduta(), 3);
     }},
    {"CausalMovingNothingLeftOut",
     {Mov("NOP", Giorno(2025, 3, 1), 10)},
     {},
     "",
     [](const TRicalcoloProgMag& r) { EXPECT_DOUBLE_EQ(r.QuantitaPresente(), 0); }},
    {"EveryProgressiveByItsMultiplier",
     {Mov("RET", Giorno(2025, 3, 1), 2), Mov("RDEC", Giorno(2025, 3, 2), 1), Mov("PCA", Giorno(2025, 3, 3), 4),
      Mov("PSV", Giorno(2025, 3, 4), 6), Mov("DIF", Giorno(2025, 3, 5), 2)},
     {},
     "",
     [](const TRicalcoloProgMag& r) {
       // The sum works out as 2 in, 1 out and 2 defective out. The 4 and the 6 show up in the
       // pre-load and pre-unload totals alone.
       EXPECT_DOUBLE_EQ(r.QuantitaPresente(), -1);
       EXPECT_DOUBLE_EQ(r.QuantitaAltriCarichi(), 2);
       EXPECT_DOUBLE_EQ(r.QuantitaAltriScarichi(), 1);
       EXPECT_DOUBLE_EQ(r.QuantitaPreCarichi(), 4);
       EXPECT_DOUBLE_EQ(r.QuantitaPreScarichi(), 6);
       EXPECT_DOUBLE_EQ(r.QuantitaDifettosi(), 2);
     }},
    {"MovementsOutsidePeriodLeftOut",
     {Mov("ACQ", Giorno(2024, 6, 1), 7), Mov("ACQ", Giorno(2026, 1, 1), 1), Mov("ACQ", kApertura2025, 2),
      Mov("ACQ", kFine2025, 3)},
     {},
     "",
     [](const TRicalcoloProgMag& r) { EXPECT_DOUBLE_EQ(r.QuantitaPresente(), 5); }},
    {"EmptyExtensionIsNullOrEmpty",
     {Mov("ACQ", Giorno(2025, 3, 1), 3), Mov("ACQ", Giorno(2025, 3, 1), 4, ""),
      Mov("ACQ", Giorno(2025, 3, 1), 100, "ROS")},
     {},
     "",
     [](const TRicalcoloProgMag& r) { EXPECT_DOUBLE_EQ(r.QuantitaPresente(), 7); }},
    {"ExtensionSelectsItsVariantOnly",
     {Mov("ACQ", Giorno(2025, 3, 1), 3), Mov("ACQ", Giorno(2025, 3, 1), 100, "ROS"),
      Mov("ACQ", Giorno(2025, 3, 1), 1000, "ros")},
     {},
     "ROS",
     [](const TRicalcoloProgMag& r) { EXPECT_DOUBLE_EQ(r.QuantitaPresente(), 100); }},
    {"OpenOrdersWithNonEcommerceShare",
     {},
     {{"OC", Giorno(2025, 3, 1), 10, 4, 1, 1},
      {"OC", Giorno(2023, 5, 1), 2, 0, 0, 0},
      {"OC", Giorno(2026, 1, 1), 50, 0, 0, 1},
      {"OF", Giorno(2025, 3, 1), 8, 0, 0, 0},
      {"OF", Giorno(2025, 3, 2), 3, 1, 0, 1}},
     "",
     [](const TRicalcoloProgMag& r) {
       // What is still open on each line is counted: 10 - 4 - 1 = 5, plus the 2 of 2023, make 7.
       // Orders older than the period count, but the 50 dated after its end do not.
       EXPECT_DOUBLE_EQ(r.QuantitaOrdinatoCli(), 7);
       // Only lines whose last field is 1 enter this share: the 5 open pieces, not the 2 of 2023.
       EXPECT_DOUBLE_EQ(r.QuantitaNoEcommerceCli(), 5);
       // 8 with nothing taken off and 3 - 1 = 2 make 10; only the second line carries the final 1,
       // hence the 2 below.
       EXPECT_DOUBLE_EQ(r.QuantitaOrdinatoFor(), 10);
       EXPECT_DOUBLE_EQ(r.QuantitaNoEcommerceFor(), 2);
     }},
    {"NoOrdersIsZero",
     {},
     {},
     "",
     [](const TRicalcoloProgMag& r) {
       EXPECT_DOUBLE_EQ(r.QuantitaOrdinatoCli(), 0);
       EXPECT_DOUBLE_EQ(r.QuantitaOrdinatoFor(), 0);
     }},
    {"LastSaleAndPurchaseBeyondThePeriod",
     {Mov("VEN", Giorno(2024, 3, 1), 1), Mov("VEN", Giorno(2026, 2, 1), 1),
      Acquisto(Giorno(2026, 1, 22), 1, 9, Giorno(2026, 1, 20), 1)},
     {},
     "",
     [](const TRicalcoloProgMag& r) {
       // The last sale ignores the period's bounds: the calculation ends with 2025, yet the sale
       // of February 2026 is found.
       EXPECT_EQ(r.UltimaDataVendita(), Giorno(2026, 2, 1));
       // This is the document date, 20 January, and not the movement date, 22 January.
       EXPECT_EQ(r.UltimaDataAcquisto(), Giorno(2026, 1, 20));
       EXPECT_DOUBLE_EQ(r.UltimoPrezzoAcquisto(), 9);
     }},
    {"LastPurchasePriceOfHighestLine",
     {Acquisto(Giorno(2025, 3, 5), 1, 3, Giorno(2025, 3, 1), 2), Acquisto(Giorno(2025, 3, 5), 1, 4, Giorno(2025, 3, 1), 5),
      Acquisto(Giorno(2025, 3, 6), 1, 99, Giorno(2025, 2, 1), 9)},
     {},
     "",
     [](const TRicalcoloProgMag& r) {
       // The document date decides. The movement of 6 March is the most recent, but its document
       // is of 1 February, so its price of 99 is passed over.
       EXPECT_EQ(r.UltimaDataAcquisto(), Giorno(2025, 3, 1));
       EXPECT_DOUBLE_EQ(r.UltimoPrezzoAcquisto(), 4);
     }},
    {"NoPurchaseNoPrice",
     {Mov("ACQ", Giorno(2025, 3, 1), 1)},  // a purchase movement without a document date
     {},
     "",
     [](const TRicalcoloProgMag& r) {
       // Without a document date the movement cannot be a last purchase, so the date stays zero
       // and the price 0 although stock was loaded.
       EXPECT_TRUE(r.UltimaDataAcquisto().IsZero());
       EXPECT_DOUBLE_EQ(r.UltimoPrezzoAcquisto(), 0);
       EXPECT_TRUE(r.UltimaDataVendita().IsZero());
     }},
};

class QuantitaTest : public RicalcoloTest, public ::testing::WithParamInterface<QuantitaCase> {};

TEST_P(QuantitaTest, Values) {
  const QuantitaCase& c = GetParam();
  for (const Movimento& mov : c.movimenti) m_.Aggiungi(mov);
  for (const RigaOrdine& riga : c.ordini) m_.Aggiungi(riga);
  // The article is recalculated after all movements and orders are stored, because Calcola opens
  // the snapshot it reads from.
  c.verifica(Calcola("ART", c.estensione));
}

INSTANTIATE_TEST_SUITE_P(Quantita, QuantitaTest, ::testing::ValuesIn(kQuantitaCases),
                         [](const auto& info) { return info.param.name; });

TEST_F(RicalcoloTest, DefectiveQuantityAddsStoredInitialStock) {
  // The last argument is the initial defective stock. The calculation reads it from the stored row
  // and adds the movement: 3 + 2 = 5.
  m_.Progressivo(1, 2, "ART", std::nullopt, 0, 3);
  m_.Aggiungi(Mov("DIF", Giorno(2025, 3, 1), 2));
  TRicalcoloProgMag& r = Calcola();
  EXPECT_DOUBLE_EQ(r.GiacenzaInizialeDifettosi(), 3);
  EXPECT_DOUBLE_EQ(r.QuantitaDifettosi(), 5);
}

TEST_F(RicalcoloTest, WithoutClosingCausalClosingMovementsCount) {
  // With no closing causal configured, CHI is an ordinary unload: 10 - 10 = 0. The closing case
  // above shows the opposite, where CHI is skipped.
  m_.RimuoviImpostazione("CausaleChiusura");
  m_.Aggiungi(Mov("ACQ", Giorno(2025, 3, 1), 10));
  m_.Aggiungi(Mov("CHI", Giorno(2025, 12, 31), 10));
  EXPECT_DOUBLE_EQ(Calcola().QuantitaPresente(), 0);
}

// --- Choice of the period ---

struct PeriodoCase {
  // Input is the warehouse and the requested end; the rest is what the recalculator must settle
  // on. An opening of 0 means that none was found.
  std::string name;
  int magazzino;
  Date dataFine;
  int apertura;
  Date dataInizio;  // effective
  Date dataFineEffettiva;
};
void PrintTo(const PeriodoCase& c, std::ostream* os) { *os << c.name; }

// Warehouse 1 has opening 1 on 1 January 2024 and opening 2 on 1 January 2025. The latest opening
// strictly before the end is taken, so an end of 1 January 2025 still falls under opening 1. A
// zero end date means no limit and becomes kFinePeriodoAperto; with no opening found the start
// becomes kInizioPeriodoAperto.
const PeriodoCase kPeriodoCases[] = {
    {.name = "EndInsideLatestPeriod",
     .magazzino = 1,
     .dataFine = Giorno(2025, 6, 30),
     .apertura = 2,
     .dataInizio = Giorno(2025, 1, 1),
     .dataFineEffettiva = Giorno(2025, 6, 30)},
    {.name = "OpeningOnTheEndDateNotTaken",
     .magazzino = 1,
     .dataFine = Giorno(2025, 1, 1),
     .apertura = 1,
     .dataInizio = Giorno(2024, 1, 1),
     .dataFineEffettiva = Giorno(2025, 1, 1)},
    {.name = "NoOpeningBeforeTheEnd",
     .magazzino = 1,
     .dataFine = Giorno(2023, 12, 31),
     .apertura = 0,
     .dataInizio = kInizioPeriodoAperto,
     .dataFineEffettiva = Giorno(2023, 12, 31)},
    {.name = "OpenEndTakesLatestOpening",
     .magazzino = 1,
     .dataFine = Date{},
     .apertura = 2,
     .dataInizio = Giorno(2025, 1, 1),
     .dataFineEffettiva = kFinePeriodoAperto},
    {.name = "WarehouseWithoutOpenings",
     .magazzino = 7,
     .dataFine = Giorno(2025, 6, 30),
     .apertura = 0,
     .dataInizio = kInizioPeriodoAperto,
     .dataFineEffettiva = Giorno(2025, 6, 30)},
};

class PeriodoTest : public RicalcoloTest, public ::testing::WithParamInterface<PeriodoCase> {};

TEST_P(PeriodoTest, InForceBeforeTheEnd) {
  const PeriodoCase& c = GetParam();
  // No period is set beforehand, so what is read back comes from the call below alone.
  TRicalcoloProgMag& r = Ricalcolo(false);
  r.ImpostaMagazzinoPeriodo(c.magazzino, c.dataFine);
  EXPECT_EQ(r.Magazzino(), c.magazzino);
  EXPECT_EQ(r.Apertura(), c.apertura);
  EXPECT_EQ(r.DataInizio(), c.dataInizio);
  EXPECT_EQ(r.DataFine(), c.dataFineEffettiva);
}

INSTANTIATE_TEST_SUITE_P(Periodo, PeriodoTest, ::testing::ValuesIn(kPeriodoCases),
                         [](const auto& info) { return info.param.name; });

TEST_F(RicalcoloTest, GivenPeriodTakesItsOpeningDate) {
  TRicalcoloProgMag& r = Ricalcolo(false);
  r.ImpostaMagazzinoPeriodo(1, 1, Giorno(2024, 12, 31));
  EXPECT_EQ(r.Apertura(), 1);
  EXPECT_EQ(r.DataInizio(), Giorno(2024, 1, 1));
  // An unknown opening is not refused: its number is kept and the start falls back to the open
  // bound.
  r.ImpostaMagazzinoPeriodo(1, 99, Giorno(2024, 12, 31));
  EXPECT_EQ(r.Apertura(), 99);
  EXPECT_EQ(r.DataInizio(), kInizioPeriodoAperto);
  // With both dates given, the start is taken as it is and the zero end becomes the open bound,
  // although warehouse 3 and opening 4 were not stored by the test.
  r.ImpostaMagazzinoPeriodo(3, 4, Giorno(2020, 2, 3), Date{});
  EXPECT_EQ(r.Magazzino(), 3);
  EXPECT_EQ(r.Apertura(), 4);
  EXPECT_EQ(r.DataInizio(), Giorno(2020, 2, 3));
  EXPECT_EQ(r.DataFine(), kFinePeriodoAperto);
}

// Without an opening before the end the quantities run from the first day
// and there is no opening valuation: the opening movement is an ordinary one.
TEST_F(RicalcoloTest, WithoutOpeningPeriodNoOpeningValuation) {
  m_.Aggiungi(Movimento{"APE", Giorno(2023, 1, 1), 10, 5});
  m_.Aggiungi(Mov("VEN", Giorno(2023, 5, 1), 4));
  TRicalcoloProgMag& r = Ricalcolo(false);
  r.ImpostaMagazzinoPeriodo(1, Giorno(2023, 12, 31));
  r.ImpostaArticolo("ART");
  r.CalcolaProgressivi();
  EXPECT_EQ(r.Apertura(), 0);
  // 10 - 4 = 6: the movement APE still counts as quantity, even though it gives no average price.
  EXPECT_DOUBLE_EQ(r.QuantitaPresente(), 6);
  EXPECT_DOUBLE_EQ(r.PrezzoMedio(), 0);
}

// The open bounds are real days that the database accepts, and inclusive.
TEST_F(RicalcoloTest, OpenBoundsReachFirstAndLastDay) {
  m_.Aggiungi(Mov("ACQ", Giorno(1, 1, 1), 2));
  m_.Aggiungi(Mov("ACQ", Giorno(9999, 12, 31), 3));
  TRicalcoloProgMag& r = Ricalcolo(false);
  // Two zero dates open the period on both sides. The loads sit exactly on the first and last day,
  // so 2 + 3 = 5 holds only if neither bound cuts them off.
  r.ImpostaMagazzinoPeriodo(1, 0, Date{}, Date{});
  r.ImpostaArticolo("ART");
  r.CalcolaProgressivi();
  EXPECT_DOUBLE_EQ(r.QuantitaPresente(), 5);
}

// --- Location recovery ---

struct UbicazioneCase {
  std::string name;
  std::string recupero;                      // RecuperoUbicazioni
  // Null stands for a row without a location; it is used only when rigaPropria is true.
  std::optional<std::string> propria;        // location of the article's own row
  bool rigaPropria;                          // the article has a row in 2025
  std::optional<std::string> attesa;         // as written
};
void PrintTo(const UbicazioneCase& c, std::ostream* os) { *os << c.name; }

// Recovery is on for the exact text "1" alone. "01" and " 1" would both read as the number one, so
// the setting has to be compared as a string.
const UbicazioneCase kUbicazioneCases[] = {
    {"RecoveredFromEarlierPeriod", "1", std::nullopt, true, "B01"},
    {"RecoveredForNewRow", "1", std::nullopt, false, "B01"},
    {"OwnLocationKept", "1", "A07", true, "A07"},
    {"OffWithZero", "0", std::nullopt, true, std::nullopt},
    {"OffWithLeadingZero", "01", std::nullopt, true, std::nullopt},
    {"OffWithBlank", " 1", std::nullopt, true, std::nullopt},
    {"OffWithTrue", "true", std::nullopt, true, std::nullopt},
};

class UbicazioneTest : public RicalcoloTest, public ::testing::WithParamInterface<UbicazioneCase> {};

TEST_P(UbicazioneTest, Written) {
  const UbicazioneCase& c = GetParam();
  m_.Impostazione("RecuperoUbicazioni", c.recupero);
  // A later period's location is never taken.
  m_.Apertura(1, 3, Giorno(2026, 1, 1));
  // The only location that may be recovered: period 1 comes before the period being calculated, 2.
  m_.Progressivo(10, 1, "ART", std::nullopt, 0, 0, "B01");
  m_.Progressivo(11, 3, "ART", std::nullopt, 0, 0, "Z99");
  // When the row is absent, the calculation has to create it and still fill in the recovered
  // location.
  if (c.rigaPropria) m_.Progressivo(12, 2, "ART", std::nullopt, 0, 0, c.propria);
  TRicalcoloProgMag& r = Ricalcolo();
  EXPECT_EQ(r.FlagRecuperoUbicazioni, c.recupero == "1");
  r.ImpostaArticolo("ART");
  r.CalcolaAggiorna(true);
  // In memory a missing location is an empty string, while the database column is null; hence the
  // two different comparisons.
  EXPECT_EQ(r.Ubicazione(), c.attesa.value_or(""));
  auto righe = m_.Righe("ART");
  // Rows of periods 1 and 3 also exist for this article, so the single row expected here is the
  // one of 2025.
  ASSERT_EQ(righe.size(), 1u);
  EXPECT_EQ(righe[0].ubicazione, c.attesa);
}

INSTANTIATE_TEST_SUITE_P(Ubicazione, UbicazioneTest, ::testing::ValuesIn(kUbicazioneCases),
                         [](const auto& info) { return info.param.name; });

// --- Loading and writing the row ---

TEST_F(RicalcoloTest, StoredRowLoadedWithTheArticle) {
  // Stored with an empty extension and found by an article set without one.
  m_.Progressivo(40, 2, "ART", "", 17, 3, "C05");
  TRicalcoloProgMag& r = Ricalcolo();
  r.ImpostaArticolo("ART");
  EXPECT_EQ(r.IDProgMag(), 40);
  EXPECT_DOUBLE_EQ(r.QuantitaPresente(), 17);
  EXPECT_DOUBLE_EQ(r.GiacenzaInizialeDifettosi(), 3);
  EXPECT_EQ(r.Ubicazione(), "C05");
  // The next article has no row: nothing of the previous one stays.
  r.ImpostaArticolo("ALTRO");
  // An id of 0 marks an article without a stored row. A leftover 40 would direct the next write to
  // the row of the previous article.
  EXPECT_EQ(r.IDProgMag(), 0);
  EXPECT_DOUBLE_EQ(r.QuantitaPresente(), 0);
  EXPECT_DOUBLE_EQ(r.GiacenzaInizialeDifettosi(), 0);
  EXPECT_EQ(r.Ubicazione(), "");
}

TEST_F(RicalcoloTest, NewRowGetsOneIdAndStaysOneRow) {
  m_.Aggiungi(Mov("ACQ", Giorno(2025, 3, 1), 4));
  // The last id handed out before the calculation, from which the id of the new row is predicted.
  const long long prima = m_.UltimoIdProgMag();
  TRicalcoloProgMag& r = Ricalcolo();
  r.ImpostaArticolo("ART");
  EXPECT_EQ(r.IDProgMag(), 0);
  r.CalcolaAggiorna(false);
  EXPECT_EQ(r.IDProgMag(), prima + 1);
  // The second write must find the id from the first and update that row. Another insert would
  // draw prima + 2 and leave two rows.
  r.CalcolaAggiorna(true);
  EXPECT_EQ(r.IDProgMag(), prima + 1);
  EXPECT_EQ(m_.UltimoIdProgMag(), prima + 1);
  auto righe = m_.Righe("ART");
  ASSERT_EQ(righe.size(), 1u);
  EXPECT_EQ(righe[0].id, prima + 1);
  EXPECT_DOUBLE_EQ(righe[0].quantitaPresente, 4);
  EXPECT_DOUBLE_EQ(righe[0].giacenzaInizialeDifettosi, 0);  // the column's default
}

TEST_F(RicalcoloTest, ExistingRowUpdatedByItsId) {
  m_.Progressivo(77, 2, "ART", std::nullopt, 999, 3);
  m_.Aggiungi(Mov("ACQ", Giorno(2025, 3, 1), 4));
  TRicalcoloProgMag& r = Ricalcolo();
  r.ImpostaArticolo("ART");
  r.CalcolaAggiorna(true);
  auto righe = m_.Righe("ART");
  ASSERT_EQ(righe.size(), 1u);
  // The id is kept, and the stale 999 is replaced by the calculated 4.
  EXPECT_EQ(righe[0].id, 77);
  EXPECT_DOUBLE_EQ(righe[0].quantitaPresente, 4);
  EXPECT_DOUBLE_EQ(righe[0].giacenzaInizialeDifettosi, 3);  // never written
  // No defective movement exists, so the total is just the stored initial 3.
  EXPECT_DOUBLE_EQ(righe[0].quantitaDifettosi, 3);
}

TEST_F(RicalcoloTest, EmptyValuesWrittenAsNull) {
  m_.Aggiungi(Mov("ACQ", Giorno(2025, 3, 1), 4));
  TRicalcoloProgMag& r = Ricalcolo();
  r.ImpostaArticolo("ART", "");
  r.CalcolaAggiorna(true);
  auto righe = m_.Righe("ART");
  ASSERT_EQ(righe.size(), 1u);
  EXPECT_EQ(righe[0].estensione, std::nullopt);
  EXPECT_EQ(righe[0].ubicazione, std::nullopt);
  // The purchase has no document date, so the zero date held in memory is written as null and not
  // as a day.
  EXPECT_EQ(righe[0].ultimaDataAcquisto, std::nullopt);
  EXPECT_EQ(righe[0].ultimaDataVendita, std::nullopt);
  // Unlike the empty text and dates, a flag that is off is written as 0.
  EXPECT_EQ(righe[0].statusNegativita, 0);
}

TEST_F(RicalcoloTest, ValuesWrittenAsGiven) {
  m_.Aggiungi(Mov("VEN", Giorno(2025, 3, 1), 4, "ROS"));
  TRicalcoloProgMag& r = Ricalcolo();
  r.ImpostaArticolo("ART", "ROS");
  r.CalcolaAggiorna(true);
  auto righe = m_.Righe("ART");
  ASSERT_EQ(righe.size(), 1u);
  EXPECT_EQ(righe[0].magazzino, 1);
  EXPECT_EQ(righe[0].apertura, 2);
  EXPECT_EQ(righe[0].estensione, "ROS");
  // A sale with no stock behind it gives -4, which also sets the negative flag to 1.
  EXPECT_DOUBLE_EQ(righe[0].quantitaPresente, -4);
  EXPECT_EQ(righe[0].ultimaDataVendita, Giorno(2025, 3, 1));
  EXPECT_EQ(righe[0].statusNegativita, 1);
}

// --- Transactions ---

TEST_F(RicalcoloTest, CommitRetainingKeepsCallersTransaction) {
  m_.Aggiungi(Mov("ACQ", Giorno(2025, 3, 1), 4));
  TRicalcoloProgMag& r = Ricalcolo();
  r.ImpostaArticolo("ART");
  r.CalcolaAggiorna(false);
  EXPECT_TRUE(m_.Righe("ART").empty());  // pending in the caller's transaction
  // The same row is visible from inside the transaction, so the write did happen and was only not
  // committed.
  EXPECT_EQ(m_.Righe(*t_, "ART").size(), 1u);
  r.CalcolaAggiorna(true);
  EXPECT_EQ(m_.Righe("ART").size(), 1u);
  EXPECT_TRUE(t_->InTransaction());
  // The recalculator refers to the very transaction it was given and does not open one of its own.
  EXPECT_EQ(&r.TransactionRif(), t_.get());
}

TEST_F(RicalcoloTest, OwnTransactionUndoneUnlessCommitted) {
  m_.Aggiungi(Mov("ACQ", Giorno(2025, 3, 1), 4));
  {
    // Built without a transaction, it starts its own at once. Leaving the braces ends it, and the
    // row written without commit is lost.
    TRicalcoloProgMag r(m_.Db());
    EXPECT_TRUE(r.TransactionRif().InTransaction());
    r.ImpostaMagazzinoPeriodo(1, 2, kFine2025);
    r.ImpostaArticolo("ART");
    r.CalcolaAggiorna(false);
  }
  EXPECT_TRUE(m_.Righe("ART").empty());
  {
    TRicalcoloProgMag r(m_.Db());
    r.ImpostaMagazzinoPeriodo(1, 2, kFine2025);
    r.ImpostaArticolo("ART");
    r.CalcolaAggiorna(true);
    EXPECT_EQ(m_.Righe("ART").size(), 1u);
    // The commit keeps the transaction open, so the same object could go on with another article.
    EXPECT_TRUE(r.TransactionRif().InTransaction());
  }
  EXPECT_EQ(m_.Righe("ART").size(), 1u);
}

// The settings are read once: changing TABX afterwards changes nothing.
TEST_F(RicalcoloTest, SettingsReadAtConstruction) {
  m_.Impostazione("MetodoCalcoloPrezzoMedio", "1");
  m_.Aggiungi(Movimento{"ACQ", Giorno(2025, 2, 1), 10, 5});
  m_.Aggiungi(Movimento{"VEN", Giorno(2025, 2, 2), 4, 9});
  m_.Aggiungi(Movimento{"ACQ", Giorno(2025, 2, 3), 6, 8});
  TRicalcoloProgMag& r = Ricalcolo();
  // Changed after the recalculator exists, so it must have no effect on the calculation that
  // follows.
  m_.Impostazione("MetodoCalcoloPrezzoMedio", "0");
  r.ImpostaArticolo("ART");
  r.CalcolaProgressivi();
  // The moving average of method 1; the period average would be 6.125.
  EXPECT_DOUBLE_EQ(r.PrezzoMedio(), 6.5);
}

TEST_F(RicalcoloTest, MalformedNumbersReadAsZero) {
  // Text that is not a number counts as 0 and raises no error. The movements tell the methods
  // apart: 98 / 16 = 6.125 for method 0 against 6.5 for the moving average.
  m_.Impostazione("MetodoCalcoloPrezzoMedio", "uno");
  m_.Aggiungi(Movimento{"ACQ", Giorno(2025, 2, 1), 10, 5});
  m_.Aggiungi(Movimento{"VEN", Giorno(2025, 2, 2), 4, 9});
  m_.Aggiungi(Movimento{"ACQ", Giorno(2025, 2, 3), 6, 8});
  // Method 0: the period average of the two loads.
  EXPECT_DOUBLE_EQ(Calcola().PrezzoMedio(), (10 * 5 + 6 * 8) / 16.0);
}

TEST_F(RicalcoloTest, DatabaseErrorReachesTheCaller) {
  m_.Aggiungi(Mov("ACQ", Giorno(2025, 3, 1), 4));
  // Setting the article already queries its stored row, so the database error surfaces there,
  // before any calculation is asked for.
  TRicalcoloProgMag& r = Ricalcolo();
  // Longer than the article code column.
  EXPECT_THROW(r.ImpostaArticolo(std::string(40, 'X')), DbError);
}

}  // namespace
}  // namespace corvan::test
