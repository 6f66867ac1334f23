/*
 * Checks the batch that recalculates the stored stock progressives of a list of articles. The
 * first group feeds additions to a batch and compares the two parallel lists it keeps. The second
 * stores stale rows beside real purchases, runs Calcola and reads the rows back both inside and
 * outside the caller's transaction, so that pending, committed and rolled back work can be told
 * apart. A second connection holding one row provides the failure halfway through the list. The
 * remaining tests cover the empty list and the choice of the period.
 */
#include "stock/TRicalcolatoreProgressivi.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "db/DbError.h"
#include "db/Statement.h"
#include "db/Transaction.h"
#include "db/archivio/Transazioni.h"
#include "stock/MagazzinoDiProva.h"
#include "stock/TRicalcoloProgMag.h"

namespace corvan::test {
namespace {

using Articoli = std::vector<std::pair<std::string, std::string>>;

// --- The list of articles ---

struct AggiuntaCase {
  std::string name;
  Articoli aggiunti;
  Articoli lista;
};
void PrintTo(const AggiuntaCase& c, std::ostream* os) { *os << c.name; }

// Code and extension are compared together and by exact case. The first addition fixes the place
// in the list: B, A, B, C gives B, A, C.
const AggiuntaCase kAggiuntaCases[] = {
    {"SameArticleThriceListedOnce", {{"A", "ROS"}, {"A", "ROS"}, {"A", "ROS"}}, {{"A", "ROS"}}},
    {"OtherExtensionIsAnotherArticle", {{"A", "ROS"}, {"A", "BLU"}, {"A", ""}}, {{"A", "ROS"}, {"A", "BLU"}, {"A", ""}}},
    {"ExtensionCaseCounts", {{"A", "ROS"}, {"A", "ros"}}, {{"A", "ROS"}, {"A", "ros"}}},
    {"CodeCaseCounts", {{"art", ""}, {"ART", ""}}, {{"art", ""}, {"ART", ""}}},
    {"OrderOfFirstAddition", {{"B", ""}, {"A", ""}, {"B", ""}, {"C", ""}}, {{"B", ""}, {"A", ""}, {"C", ""}}},
};

class AggiuntaTest : public ::testing::TestWithParam<AggiuntaCase> {};

TEST_P(AggiuntaTest, ListedExactlyOnce) {
  MagazzinoDiProva m;
  TRicalcolatoreProgressivi batch(m.Db());
  for (const auto& [codice, estensione] : GetParam().aggiunti) batch.AggiungiArticolo(codice, estensione);
  Articoli lista;
  // Codes and extensions are parallel lists paired by index. The sizes must match before the loop,
  // which reads both up to the length of the first.
  ASSERT_EQ(batch.ListaCodici().size(), batch.ListaEstensioni().size());
  for (std::size_t i = 0; i < batch.ListaCodici().size(); ++i)
    lista.emplace_back(batch.ListaCodici()[i], batch.ListaEstensioni()[i]);
  EXPECT_EQ(lista, GetParam().lista);
}

INSTANTIATE_TEST_SUITE_P(Aggiunta, AggiuntaTest, ::testing::ValuesIn(kAggiuntaCases),
                         [](const auto& info) { return info.param.name; });

TEST(RicalcolatoreTest, ArticleWithoutExtensionIsTheEmptyOne) {
  MagazzinoDiProva m;
  TRicalcolatoreProgressivi batch(m.Db());
  batch.AggiungiArticolo("A");
  batch.AggiungiArticolo("A", "");
  EXPECT_EQ(batch.ListaCodici().size(), 1u);
}

// --- Calculation and transactions ---

// Five articles A1..A5, each with a stored row of 2025 holding a stale
// quantity of 999 and one purchase of 10 in 2025.
class CalcolaTest : public ::testing::Test {
 protected:
  // Differs from the correct quantity of 10, so that one reading tells whether a row was
  // rewritten.
  static constexpr int kStale = 999;

  void SetUp() override {
    for (int i = 1; i <= 5; ++i) {
      // The row id equals the article number; BloccaTerzo relies on this when it picks A3 by ID =
      // 3.
      m_.Progressivo(i, 2, Codice(i), std::nullopt, kStale);
      m_.Aggiungi(Movimento{"ACQ", Giorno(2025, 3, i), 10, 2, Codice(i)});
    }
  }
  void TearDown() override {
    // t_ stays null in tests that never call Batch, and may already be closed where the test
    // commits by itself.
    if (t_ && t_->InTransaction()) t_->Rollback();
  }

  static std::string Codice(int i) { return "A" + std::to_string(i); }

  // On-hand quantity of Ai as `transazione` sees it (committed rows when null).
  double Quantita(int i, Transaction* transazione = nullptr) {
    auto righe = transazione ? m_.Righe(*transazione, Codice(i)) : m_.Righe(Codice(i));
    // Not fatal, because the method returns a value. With no row it goes on to return -1, which
    // matches neither 10 nor kStale, so the caller's comparison fails as well.
    EXPECT_EQ(righe.size(), 1u) << Codice(i);
    return righe.empty() ? -1 : righe[0].quantitaPresente;
  }

  // Another attachment updates the row of A3 and keeps the transaction open,
  // so that writing it fails at once in a no-wait transaction.
  void BloccaTerzo() {
    altra_ = m_.Demo().OpenCompany();
    blocco_ = std::make_unique<Transaction>(altra_, TpbSet{Tpb::concurrency, Tpb::nowait});
    blocco_->Start();
    // Assigning the column to itself leaves the 999 unchanged but still creates an uncommitted
    // version of the row, which is what makes the batch's own update conflict.
    Statement s(altra_, *blocco_, "UPDATE PROGMAG SET QUANTITAPRESENTE = QUANTITAPRESENTE WHERE ID = 3");
    s.Execute();
  }

  std::unique_ptr<TRicalcolatoreProgressivi> Batch() {
    t_ = TransazioneConcorrente(m_.Db());
    // The batch works in t_ without owning it. The tests hold the batch in a local variable, so it
    // is gone before TearDown rolls t_ back.
    auto batch = std::make_unique<TRicalcolatoreProgressivi>(m_.Db(), *t_);
    batch->ImpostaMagazzinoPeriodo(1, 2, Giorno(2025, 12, 31));
    for (int i = 1; i <= 5; ++i) batch->AggiungiArticolo(Codice(i));
    return batch;
  }

  MagazzinoDiProva m_;
  // Declared before blocco_ because members are destroyed in reverse order: the transaction has to
  // go before the connection it runs on.
  Database altra_;
  std::unique_ptr<Transaction> blocco_;
  std::unique_ptr<Transaction> t_;
};

TEST_F(CalcolaTest, CommitsEveryArticleAndKeepsTheTransaction) {
  auto batch = Batch();
  batch->Calcola(true);
  for (int i = 1; i <= 5; ++i) EXPECT_DOUBLE_EQ(Quantita(i), 10) << Codice(i);
  EXPECT_TRUE(t_->InTransaction());
}

TEST_F(CalcolaTest, FailureOnThirdWithCommitWritesNone) {
  BloccaTerzo();
  auto batch = Batch();
  try {
    batch->Calcola(true);
    FAIL() << "the locked row was written";
  } catch (const DbError& e) {
    // The error must be the lock conflict itself. Any other DbError would mean that the batch
    // stopped for a different reason than the held row.
    EXPECT_TRUE(e.IsLockConflict()) << e.what();
  }
  // Rolled back, retaining: the caller's transaction goes on, with nothing of
  // the first two articles left in it.
  ASSERT_TRUE(t_->InTransaction());
  for (int i = 1; i <= 5; ++i) EXPECT_DOUBLE_EQ(Quantita(i, t_.get()), kStale) << Codice(i);
  // Even a commit by the caller must bring nothing out, which shows that the work on A1 and A2 was
  // undone and not merely left pending.
  t_->Commit();
  for (int i = 1; i <= 5; ++i) EXPECT_DOUBLE_EQ(Quantita(i), kStale) << Codice(i);
}

TEST_F(CalcolaTest, FailureOnThirdWithoutCommitLeavesFirstTwoPending) {
  BloccaTerzo();
  auto batch = Batch();
  EXPECT_THROW(batch->Calcola(false), DbError);
  ASSERT_TRUE(t_->InTransaction());
  // A1 and A2 were written before the conflict on A3 and are visible only through t_; A4 and A5
  // were not reached.
  EXPECT_DOUBLE_EQ(Quantita(1, t_.get()), 10);
  EXPECT_DOUBLE_EQ(Quantita(2, t_.get()), 10);
  for (int i = 3; i <= 5; ++i) EXPECT_DOUBLE_EQ(Quantita(i, t_.get()), kStale) << Codice(i);
  // Nothing committed: the caller decides.
  for (int i = 1; i <= 5; ++i) EXPECT_DOUBLE_EQ(Quantita(i), kStale) << Codice(i);
}

TEST_F(CalcolaTest, ObserverSeesEachArticleInOrder) {
  auto batch = Batch();
  std::vector<std::string> visti;
  batch->SetOnArticoloCalcolato([&](std::size_t indice, const TRicalcoloProgMag& r) {
    // The index counts from zero, so it equals the number of articles already noted: 0 for A1, 4
    // for A5.
    EXPECT_EQ(indice, visti.size());
    EXPECT_DOUBLE_EQ(r.QuantitaPresente(), 10);
    visti.push_back(r.CodiceArticolo());
  });
  batch->Calcola(false);
  EXPECT_EQ(visti, (std::vector<std::string>{"A1", "A2", "A3", "A4", "A5"}));
}

TEST_F(CalcolaTest, OwnTransactionUndoneUnlessCommitted) {
  {
    // Without a transaction argument the batch uses its own. The inner braces destroy the batch
    // before the row is read, so what was not committed is already undone.
    TRicalcolatoreProgressivi batch(m_.Db());
    batch.ImpostaMagazzinoPeriodo(1, 2, Giorno(2025, 12, 31));
    batch.AggiungiArticolo("A1");
    batch.Calcola(false);
  }
  EXPECT_DOUBLE_EQ(Quantita(1), kStale);
  {
    TRicalcolatoreProgressivi batch(m_.Db());
    batch.ImpostaMagazzinoPeriodo(1, 2, Giorno(2025, 12, 31));
    batch.AggiungiArticolo("A1");
    batch.Calcola(true);
  }
  EXPECT_DOUBLE_EQ(Quantita(1), 10);
}

// An empty list does nothing at all: no TABX read (the table is gone), no
// commit of the caller's pending work.
TEST(RicalcolatoreTest, EmptyListDoesNothing) {
  MagazzinoDiProva m;
  Exec(m.Db(), "DROP TABLE TABX");
  auto t = TransazioneConcorrente(m.Db());
  {
    // A pending row that serves as a probe: had Calcola committed, the row would survive the
    // rollback below and the count would be 1.
    Statement s(m.Db(), *t, "INSERT INTO APERTUREMAG (MAGAZZINO, IDAPERTURA, DATAAPERTURA) VALUES (5, 50, NULL)");
    s.Execute();
  }
  TRicalcolatoreProgressivi batch(m.Db(), *t);
  batch.ImpostaMagazzinoPeriodo(1, 2, Giorno(2025, 12, 31));
  EXPECT_NO_THROW(batch.Calcola(true));
  EXPECT_TRUE(t->InTransaction());
  t->Rollback();
  EXPECT_EQ(QueryText(m.Db(), "SELECT COUNT(*) FROM APERTUREMAG WHERE MAGAZZINO = 5"), "0");

  // With an article the settings are read, and the missing table fails it.
  t = TransazioneConcorrente(m.Db());
  // Construction succeeds although TABX is missing. The settings are read by Calcola, and that is
  // where the error is expected.
  TRicalcolatoreProgressivi conArticolo(m.Db(), *t);
  conArticolo.AggiungiArticolo("A");
  EXPECT_THROW(conArticolo.Calcola(true), DbError);
  EXPECT_TRUE(t->InTransaction());
  t->Rollback();
}

// Today's period is the latest opening before today; one opened today
// belongs to tomorrow's recalculations.
TEST(RicalcolatoreTest, TodayTakesLatestOpeningBeforeToday) {
  MagazzinoDiProva m;
  const Date oggi = Date::Today();
  // Opening 3 starts today, so the search must pass over it and settle on opening 2 of 1 January
  // 2025.
  m.Apertura(1, 3, oggi);
  m.Aggiungi(Movimento{"ACQ", Giorno(2025, 3, 1), 4, 2, "A"});
  m.Aggiungi(Movimento{"ACQ", Giorno(2025, 3, 1), 6, 2, "B", "ROS"});
  TRicalcolatoreProgressivi batch(m.Db());
  batch.ImpostaMagazzinoPeriodo(1, oggi);
  EXPECT_EQ(batch.Apertura(), 2);
  EXPECT_EQ(batch.DataInizio(), Giorno(2025, 1, 1));
  EXPECT_EQ(batch.DataFine(), oggi);
  batch.AggiungiArticolo("A");
  batch.AggiungiArticolo("B", "ROS");
  batch.Calcola(true);
  auto a = m.Righe("A", 2);
  auto b = m.Righe("B", 2);
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_DOUBLE_EQ(a[0].quantitaPresente, 4);
  EXPECT_DOUBLE_EQ(b[0].quantitaPresente, 6);
  EXPECT_EQ(b[0].estensione, "ROS");
  // Nothing may be written under the opening of today, even though it exists.
  EXPECT_TRUE(m.Righe("A", 3).empty());
}

TEST(RicalcolatoreTest, GivenPeriodTakesItsOpeningDate) {
  MagazzinoDiProva m;
  m.Aggiungi(Movimento{"ACQ", Giorno(2024, 3, 1), 4, 2, "A"});
  m.Aggiungi(Movimento{"ACQ", Giorno(2025, 3, 1), 6, 2, "A"});
  TRicalcolatoreProgressivi batch(m.Db());
  // The start date is looked up from opening 1. With the given end it leaves out the purchase of 6
  // made in 2025, so the quantity is 4.
  batch.ImpostaMagazzinoPeriodo(1, 1, Giorno(2024, 12, 31));
  EXPECT_EQ(batch.DataInizio(), Giorno(2024, 1, 1));
  batch.AggiungiArticolo("A");
  batch.Calcola(true);
  auto righe = m.Righe("A", 1);
  ASSERT_EQ(righe.size(), 1u);
  EXPECT_DOUBLE_EQ(righe[0].quantitaPresente, 4);
}

}  // namespace
}  // namespace corvan::test
