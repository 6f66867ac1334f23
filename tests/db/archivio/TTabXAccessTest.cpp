/*
 * Checks the reading of named parameters from the table TABX, where a row belongs either to
 * everybody or to one user. CreateDitta builds a fresh database from kTabX, a reader is given that
 * database, a user and perhaps a transaction, and its answers are compared with kReadCases. The
 * same cases are read one by one, in sequence through one reader, and all together in one call.
 * The remaining tests fix which transaction a read runs in, what happens when the database or
 * transaction is changed between reads, and how errors come out.
 */
#include "db/archivio/TTabXAccess.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "db/Database.h"
#include "db/DbError.h"
#include "db/Statement.h"
#include "db/Transaction.h"
#include "db/archivio/Transazioni.h"
#include "support/TestDatabaseFolder.h"

namespace corvan {
namespace {

using test::TestDatabaseFolder;

// UTENTE NULL and UTENTE 0 both mark a global row, and another number marks the row of that user.
// The first entry must remain the CREATE TABLE, because a later test uses it alone to make a
// second database. CODICE 7 is left free for CreateDitta, and 10 and 20 for rows added by single
// tests.
const std::vector<std::string> kTabX = {
    "CREATE TABLE TABX (CODICE INTEGER NOT NULL PRIMARY KEY, NOME VARCHAR(64), TESTO VARCHAR(2000), UTENTE INTEGER)",
    "INSERT INTO TABX VALUES (1, 'Decimali', '3', NULL)",
    "INSERT INTO TABX VALUES (2, 'CausaleApertura', 'APE', 0)",
    "INSERT INTO TABX VALUES (3, 'ModelloStEtic', 'globale.txt', NULL)",
    "INSERT INTO TABX VALUES (4, 'ModelloStEtic', 'utente7.txt', 7)",
    "INSERT INTO TABX VALUES (5, 'StampanteEtichetteArt', 'Zebra', 9)",
    "INSERT INTO TABX VALUES (6, 'SommaOrdF', NULL, NULL)",
    "INSERT INTO TABX VALUES (8, 'Doppio', 'primo', NULL)",
    "INSERT INTO TABX VALUES (9, 'Doppio', 'secondo', 0)",
};

// The company databases keep text in character set NONE, written in Windows-1252:
// a parameter carries it there as the service writes it.
Database CreateDitta(const TestDatabaseFolder& folder, const char* name = "ditta.fdb") {
  Database db = folder.Create(name, kTabX);
  Transaction tr(db);
  tr.Start();
  Statement st(db, tr, "INSERT INTO TABX VALUES (7, 'NomeInventario', :TESTO, NULL)");
  st.SetString("TESTO", "Inventario '25 àè");
  st.Execute();
  // The readers use transactions of their own, so they can see row 7 only once it is committed.
  tr.Commit();
  return db;
}

struct ReadCase {
  std::string name;
  std::string nome;
  // True asks for the user's own row, false for the global one. Neither falls back on the other.
  bool flagUtente;
  // Set on the reader in every case, but without effect when flagUtente is false.
  int utente;
  std::string expected;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

// For ModelloStEtic, user 7 gets utente7.txt with the flag and globale.txt without it, while user
// 8 with the flag gets an empty string. A missing row and a NULL TESTO both read as empty, so a
// caller cannot tell them apart. Names are compared with their case: decimali does not find
// Decimali.
const ReadCase kReadCases[] = {
    {.name = "GlobalWithNullUtente", .nome = "Decimali", .flagUtente = false, .utente = 0, .expected = "3"},
    {.name = "GlobalIgnoresUtente", .nome = "Decimali", .flagUtente = false, .utente = 7, .expected = "3"},
    {.name = "PerUserDoesNotFallBackOnGlobal", .nome = "Decimali", .flagUtente = true, .utente = 7, .expected = ""},
    {.name = "GlobalStoredWithZero", .nome = "CausaleApertura", .flagUtente = false, .utente = 0, .expected = "APE"},
    {.name = "PerUserRow", .nome = "ModelloStEtic", .flagUtente = true, .utente = 7, .expected = "utente7.txt"},
    {.name = "GlobalBesidePerUserRow",
     .nome = "ModelloStEtic",
     .flagUtente = false,
     .utente = 7,
     .expected = "globale.txt"},
    {.name = "OtherUserHasNoRow", .nome = "ModelloStEtic", .flagUtente = true, .utente = 8, .expected = ""},
    {.name = "OnlyPerUserRowReadGlobally",
     .nome = "StampanteEtichetteArt",
     .flagUtente = false,
     .utente = 9,
     .expected = ""},
    {.name = "OnlyPerUserRowReadForItsUser",
     .nome = "StampanteEtichetteArt",
     .flagUtente = true,
     .utente = 9,
     .expected = "Zebra"},
    // Two global rows of one name: the first the database returns.
    {.name = "TwoRowsTheFirst", .nome = "Doppio", .flagUtente = false, .utente = 0, .expected = "primo"},
    {.name = "NullTesto", .nome = "SommaOrdF", .flagUtente = false, .utente = 0, .expected = ""},
    {.name = "MissingName", .nome = "Nessuno", .flagUtente = false, .utente = 0, .expected = ""},
    {.name = "MissingNamePerUser", .nome = "Nessuno", .flagUtente = true, .utente = 7, .expected = ""},
    {.name = "NameComparedExactly", .nome = "decimali", .flagUtente = false, .utente = 0, .expected = ""},
    {.name = "TextAsStored",
     .nome = "NomeInventario",
     .flagUtente = false,
     .utente = 0,
     .expected = "Inventario '25 àè"},
};

class TabXReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(TabXReadTest, LeggiParametro) {
  const ReadCase& c = GetParam();
  TestDatabaseFolder folder;
  Database db = CreateDitta(folder);
  TTabXAccess tabX;
  // The reader works through this pointer at each read. It is declared after the database and so
  // is destroyed before it.
  tabX.SetDatabase(&db);
  tabX.SetUtente(c.utente);
  EXPECT_EQ(tabX.LeggiParametro(c.nome, c.flagUtente), c.expected);
}

INSTANTIATE_TEST_SUITE_P(All, TabXReadTest, ::testing::ValuesIn(kReadCases),
                         [](const ::testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

// One reader answers any number of reads, global and per user, one after the other.
TEST(TTabXAccessTest, OneReaderAnswersEveryRead) {
  TestDatabaseFolder folder;
  Database db = CreateDitta(folder);
  TTabXAccess tabX;
  EXPECT_EQ(tabX.Utente(), 0);
  tabX.SetDatabase(&db);
  // User and flag change from row to row on the same reader, so a parameter or a result left over
  // from the previous read would show up as a wrong answer.
  for (const ReadCase& c : kReadCases) {
    tabX.SetUtente(c.utente);
    EXPECT_EQ(tabX.LeggiParametro(c.nome, c.flagUtente), c.expected) << c.name;
  }
}

// All the names of the table above read by one statement give, for every
// user, exactly the answers of the one-name reads, with or without an index on
// NOME (which changes the order in which the server finds the rows of a name
// stored twice).
TEST(TTabXAccessTest, NamesReadTogetherAnswerAsOneByOne) {
  for (const bool indice : {false, true}) {
    TestDatabaseFolder folder;
    Database db = CreateDitta(folder);
    // The added row gives Doppio a third global value, and the index may change which of them
    // comes first. What must hold is that both ways of reading pick the same one.
    if (indice) {
      TestDatabaseFolder::Run(db, {"CREATE DESCENDING INDEX TABX_NOME ON TABX (NOME)",
                                   "INSERT INTO TABX VALUES (10, 'Doppio', 'terzo', NULL)"});
    }
    // Holds repeated names, such as Decimali twice without the flag and once with it. Each request
    // must get its own answer, at its own position.
    std::vector<std::pair<std::string, bool>> nomi;
    for (const ReadCase& c : kReadCases) nomi.emplace_back(c.nome, c.flagUtente);
    for (const int utente : {0, 7, 8, 9}) {
      TTabXAccess tabX;
      tabX.SetDatabase(&db);
      tabX.SetUtente(utente);
      const std::vector<std::string> insieme = tabX.LeggiParametri(nomi);
      // Stops here on a wrong size, because the loop below indexes both vectors with the same i.
      ASSERT_EQ(insieme.size(), nomi.size());
      for (std::size_t i = 0; i < nomi.size(); ++i) {
        EXPECT_EQ(insieme[i], tabX.LeggiParametro(nomi[i].first, nomi[i].second))
            << kReadCases[i].name << ", user " << utente << (indice ? ", index on NOME" : "");
        // The expected text holds only for the user of its row: utente7.txt is right for user 7
        // and not for user 8. With the index it is not compared, since the first Doppio may then
        // be another row.
        if (kReadCases[i].utente == utente && !indice) {
          EXPECT_EQ(insieme[i], kReadCases[i].expected) << kReadCases[i].name;
        }
      }
    }
  }
}

// Reads in the owner's transaction see what it wrote and has not committed; a
// reader with its own snapshot does not.
TEST(TTabXAccessTest, OwnersTransactionSeesItsUncommittedWrites) {
  TestDatabaseFolder folder;
  Database db = CreateDitta(folder);
  std::unique_ptr<Transaction> work = TransazioneConcorrente(db);
  Statement write(db, *work, "UPDATE TABX SET TESTO = '5' WHERE CODICE = 1");
  write.Execute();
  Statement insert(db, *work, "INSERT INTO TABX VALUES (20, 'Nuovo', 'N', 7)");
  insert.Execute();

  TTabXAccess owned;
  owned.SetDatabase(&db);
  // The reader gets a plain pointer; the unique_ptr keeps ownership, and this test ends the
  // transaction itself.
  owned.SetTransaction(work.get());
  owned.SetUtente(7);
  EXPECT_EQ(owned.LeggiParametro("Decimali", false), "5");
  EXPECT_EQ(owned.LeggiParametro("Nuovo", true), "N");

  // No transaction is set here, so this reader uses its own and still finds the committed 3, and
  // no row for Nuovo.
  TTabXAccess own;
  own.SetDatabase(&db);
  own.SetUtente(7);
  EXPECT_EQ(own.LeggiParametro("Decimali", false), "3");
  EXPECT_EQ(own.LeggiParametro("Nuovo", true), "");
  work->Rollback();
}

// The reader's own snapshot starts with its first read and is kept.
TEST(TTabXAccessTest, InternalSnapshotKeepsTheFirstReadsView) {
  TestDatabaseFolder folder;
  Database db = CreateDitta(folder);
  TTabXAccess tabX;
  tabX.SetDatabase(&db);
  EXPECT_EQ(tabX.LeggiParametro("Decimali", false), "3");
  TestDatabaseFolder::Run(db, {"UPDATE TABX SET TESTO = '4' WHERE CODICE = 1"});
  // The update is already committed, as the later reader proves by getting 4, yet this one still
  // answers from the view it had at its first read.
  EXPECT_EQ(tabX.LeggiParametro("Decimali", false), "3");

  TTabXAccess later;
  later.SetDatabase(&db);
  EXPECT_EQ(later.LeggiParametro("Decimali", false), "4");
}

// Setting a transaction after the first read moves the prepared statement to it.
TEST(TTabXAccessTest, SetTransactionRebindsThePreparedStatement) {
  TestDatabaseFolder folder;
  Database db = CreateDitta(folder);
  TTabXAccess tabX;
  tabX.SetDatabase(&db);
  EXPECT_EQ(tabX.LeggiParametro("Decimali", false), "3");

  std::unique_ptr<Transaction> work = TransazioneConcorrente(db);
  Statement write(db, *work, "UPDATE TABX SET TESTO = '6' WHERE CODICE = 1");
  write.Execute();
  tabX.SetTransaction(work.get());
  EXPECT_EQ(tabX.LeggiParametro("Decimali", false), "6");
  // A null pointer sends the reader back to a transaction of its own. The 6 was never committed,
  // so the answer is 3 again.
  tabX.SetTransaction(nullptr);
  EXPECT_EQ(tabX.LeggiParametro("Decimali", false), "3");
  work->Rollback();
}

TEST(TTabXAccessTest, SetDatabaseRebindsToAnotherDatabase) {
  TestDatabaseFolder folder;
  Database first = CreateDitta(folder, "a.fdb");
  // Decimali is 2 here and 3 in the first database, so a statement still bound to the first one
  // would be noticed.
  Database second = folder.Create("b.fdb", {kTabX[0], "INSERT INTO TABX VALUES (1, 'Decimali', '2', 0)"});
  TTabXAccess tabX;
  tabX.SetDatabase(&first);
  EXPECT_EQ(tabX.LeggiParametro("Decimali", false), "3");
  tabX.SetDatabase(&second);
  EXPECT_EQ(tabX.LeggiParametro("Decimali", false), "2");
}

TEST(TTabXAccessTest, DatabaseErrorsReachTheOwner) {
  TestDatabaseFolder folder;
  Database db = folder.Create("vuoto.fdb");
  TTabXAccess tabX;
  // Reading without a database raises the layer's ordinary error type, and the same reader can be
  // given a database afterwards.
  EXPECT_THROW(tabX.LeggiParametro("Decimali", false), DbError);  // no database set
  tabX.SetDatabase(&db);
  try {
    tabX.LeggiParametro("Decimali", false);
    FAIL() << "no error";
  } catch (const DbError& e) {
    // A code other than zero shows that the error came from Firebird, and the message must still
    // name the table that was not found.
    EXPECT_NE(e.Code(), 0) << e.what();
    EXPECT_NE(std::string(e.what()).find("TABX"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace corvan
