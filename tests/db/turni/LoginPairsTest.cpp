// The login pairs' table in the turns database: a pair's row from login to
// use, the age read by the server's clock, addresses the table cannot keep,
// the table made when missing, and the sweep of expired rows and of those
// beyond the bound in bounded batches.

#include "db/turni/LoginPairs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "db/Database.h"
#include "db/turni/TurnDatabase.h"
#include "support/DemoDatabases.h"
#include "support/TestDatabaseFolder.h"

namespace corvan {
namespace {

using test::Exec;
using test::QueryText;
using test::TestDatabaseFolder;

class LoginPairsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(folder_.Path() / "utenti");
    Database utenti((folder_.Path() / "utenti" / "utenti.fdb").string());
    utenti.SetCredentials(TestDatabaseFolder::kUser, TestDatabaseFolder::kPassword);
    turni_ = OpenTurnsDatabase(TurnPlace::For(utenti, ""));
  }
  std::string Q(const std::string& sql) { return QueryText(*turni_, sql); }
  // Sets the last use of every row of `indirizzo` `ore` hours back.
  void Invecchia(const std::string& indirizzo, int ore) {
    Exec(*turni_, "UPDATE COPPIE_LOGIN SET ULTIMO_USO = DATEADD(-" + std::to_string(ore) +
                      " HOUR TO CURRENT_TIMESTAMP) WHERE INDIRIZZO = '" + indirizzo + "'");
  }

  TestDatabaseFolder folder_;
  std::unique_ptr<Database> turni_;
};

TEST_F(LoginPairsTest, APairFromLoginToUseWithItsAgeByTheServersClock) {
  LoginPairs coppie(*turni_);
  EXPECT_FALSE(coppie.Eta("10.0.0.5", 1).has_value()) << "table made by the first read";
  coppie.Registra("10.0.0.5", 1);
  ASSERT_TRUE(coppie.Eta("10.0.0.5", 1).has_value());
  EXPECT_LT(*coppie.Eta("10.0.0.5", 1), 60);
  EXPECT_FALSE(coppie.Eta("10.0.0.5", 2).has_value());
  EXPECT_FALSE(coppie.Eta("10.0.0.50", 1).has_value());

  Invecchia("10.0.0.5", 3);
  EXPECT_GE(*coppie.Eta("10.0.0.5", 1), 3 * 3600);
  EXPECT_LT(*coppie.Eta("10.0.0.5", 1), 3 * 3600 + 60);
  coppie.Usa("10.0.0.5", 1);
  EXPECT_LT(*coppie.Eta("10.0.0.5", 1), 60);
  EXPECT_EQ(Q("SELECT COUNT(*) FROM COPPIE_LOGIN"), "1");

  // The use of a pair whose login did not reach the table adds it.
  coppie.Usa("10.0.0.6", 7);
  EXPECT_TRUE(coppie.Eta("10.0.0.6", 7).has_value());
  EXPECT_EQ(Q("SELECT COUNT(*) FROM COPPIE_LOGIN"), "2");
}

struct IndirizzoCase {
  const char* name;
  std::string indirizzo;
};
const IndirizzoCase kNonConservabili[] = {
    {"empty", ""},
    {"too_long", std::string(kLunghezzaMassimaIndirizzo + 1, '1')},
    {"blank_inside", "10.0.0.5 x"},
    {"not_ascii", "10.0.0.\xc3\xa8"},
};

TEST_F(LoginPairsTest, AnAddressTheTableCannotKeepIsNeitherWrittenNorFound) {
  LoginPairs coppie(*turni_);
  coppie.Registra("10.0.0.1", 1);  // the table exists
  for (const IndirizzoCase& c : kNonConservabili) {
    coppie.Registra(c.indirizzo, 1);
    coppie.Usa(c.indirizzo, 1);
    EXPECT_FALSE(coppie.Eta(c.indirizzo, 1).has_value()) << c.name;
  }
  EXPECT_EQ(Q("SELECT COUNT(*) FROM COPPIE_LOGIN"), "1");
  EXPECT_TRUE(LoginPairs::Conservabile("::ffff:10.0.0.5"));
  EXPECT_TRUE(LoginPairs::Conservabile(std::string(kLunghezzaMassimaIndirizzo, '1')));
}

TEST_F(LoginPairsTest, TheTableIsMadeAgainWhenItIsMissing) {
  LoginPairs coppie(*turni_);
  coppie.Registra("10.0.0.5", 1);
  Exec(*turni_, "DROP TABLE COPPIE_LOGIN");
  EXPECT_FALSE(coppie.Eta("10.0.0.5", 1).has_value());
  coppie.Registra("10.0.0.5", 1);
  EXPECT_TRUE(coppie.Eta("10.0.0.5", 1).has_value());
}

TEST_F(LoginPairsTest, TheSweepRemovesExpiredRowsAndThoseBeyondTheBoundInBatches) {
  LoginPairs coppie(*turni_);
  for (int u = 1; u <= 3; ++u) coppie.Registra("10.0.0.1", u);  // expired below
  for (int u = 1; u <= 5; ++u) coppie.Registra("10.0.0.2", u);  // current
  Invecchia("10.0.0.1", 25);
  EXPECT_EQ(coppie.Sfoltisci(24, 100, 2), 2u);
  EXPECT_EQ(coppie.Sfoltisci(24, 100, 2), 1u);
  EXPECT_EQ(coppie.Sfoltisci(24, 100, 2), 0u);
  EXPECT_EQ(Q("SELECT COUNT(*) FROM COPPIE_LOGIN WHERE INDIRIZZO = '10.0.0.1'"), "0");
  EXPECT_EQ(Q("SELECT COUNT(*) FROM COPPIE_LOGIN"), "5");

  // Beyond a bound of 2: the least recently used go, two at a time.
  for (int u = 1; u <= 5; ++u)
    Exec(*turni_, "UPDATE COPPIE_LOGIN SET ULTIMO_USO = DATEADD(-" + std::to_string(10 * u) +
                      " MINUTE TO CURRENT_TIMESTAMP) WHERE UTENTE = " + std::to_string(u));
  EXPECT_EQ(coppie.Sfoltisci(24, 2, 2), 2u);
  EXPECT_EQ(coppie.Sfoltisci(24, 2, 2), 1u);
  EXPECT_EQ(coppie.Sfoltisci(24, 2, 2), 0u);
  EXPECT_EQ(Q("SELECT LIST(UTENTE, ',') FROM (SELECT UTENTE FROM COPPIE_LOGIN ORDER BY UTENTE)"), "1,2");

  // Zero hours: nothing expires, the bound still holds.
  Exec(*turni_, "UPDATE COPPIE_LOGIN SET ULTIMO_USO = DATEADD(-(8760 + UTENTE) HOUR TO CURRENT_TIMESTAMP)");
  EXPECT_EQ(coppie.Sfoltisci(0, 2, 10), 0u);
  EXPECT_EQ(coppie.Sfoltisci(0, 1, 10), 1u);
  EXPECT_EQ(Q("SELECT UTENTE FROM COPPIE_LOGIN"), "1");
}

}  // namespace
}  // namespace corvan
