/*
 * Checks the helpers that create transactions, draw values from generators and look for a table,
 * each against a newly made database. The factories return a transaction already started and owned
 * by the caller, so the tests run statements on it at once and then commit it, roll it back or let
 * it be destroyed. Generator values are drawn apart from that work. Where a failure is expected,
 * the error code tells a refusal by the layer, which is zero, from an error of the server.
 */
#include "db/archivio/Transazioni.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "db/Database.h"
#include "db/DbError.h"
#include "db/Statement.h"
#include "db/Transaction.h"
#include "support/TestDatabaseFolder.h"

namespace corvan {
namespace {

using test::TestDatabaseFolder;

// Holds exactly one article, so a count of 1 in the tests below means that nothing was added or
// lost.
const std::vector<std::string> kSchema = {
    "CREATE TABLE ARTICOLI (CODICE INTEGER NOT NULL PRIMARY KEY, DESCRIZIONE VARCHAR(40))",
    "INSERT INTO ARTICOLI (CODICE, DESCRIZIONE) VALUES (1, 'Vite')",
    "CREATE SEQUENCE IDPROVACOUNTER",
};

struct FactoryCase {
  std::string name;
  // Wraps each factory in one signature, so that calls with and without a list of codes fit the
  // same table.
  std::function<std::unique_ptr<Transaction>(Database&)> make;
  std::vector<std::string> expected;
};

void PrintTo(const FactoryCase& c, std::ostream* os) { *os << c.name; }

// The codes are given out of order on purpose: rec_version, read_committed, wait must come back as
// wait, read_committed, rec_version. Without codes the list is empty, and Firebird applies its own
// defaults.
const FactoryCase kFactoryCases[] = {
    {"NuovaTransazioneSenzaCodici", [](Database& db) { return NuovaTransazione(db); }, {}},
    {"TransazioneConcorrente", [](Database& db) { return TransazioneConcorrente(db); },
     {"isc_tpb_concurrency", "isc_tpb_nowait"}},
    {"TransazioneLetturaCommit", [](Database& db) { return TransazioneLetturaCommit(db); },
     {"isc_tpb_read_committed", "isc_tpb_rec_version"}},
    {"CodiciInOrdineCrescente", [](Database& db) { return NuovaTransazione(db, {Tpb::rec_version, Tpb::read_committed, Tpb::wait}); },
     {"isc_tpb_wait", "isc_tpb_read_committed", "isc_tpb_rec_version"}},
    {"SolaLettura", [](Database& db) { return NuovaTransazione(db, {Tpb::read, Tpb::nowait, Tpb::concurrency}); },
     {"isc_tpb_concurrency", "isc_tpb_nowait", "isc_tpb_read"}},
};

class FactoryTest : public ::testing::TestWithParam<FactoryCase> {};

// The factory hands back a started transaction with exactly its parameters, in
// increasing order of code, and Firebird accepts them.
TEST_P(FactoryTest, StartedWithItsParametersInOrder) {
  const FactoryCase& c = GetParam();
  TestDatabaseFolder folder;
  Database db = folder.Create("t.fdb", kSchema);
  std::unique_ptr<Transaction> tr = c.make(db);
  ASSERT_TRUE(tr->InTransaction());
  EXPECT_EQ(tr->ParamNames(), c.expected);
  // Running a query shows that the parameters work together on the server. A SELECT is used
  // because the SolaLettura row may not write.
  Statement st(db, *tr, "SELECT COUNT(*) AS N FROM ARTICOLI");
  st.Execute();
  EXPECT_EQ(st.AsInteger("N"), 1);
}

INSTANTIATE_TEST_SUITE_P(All, FactoryTest, ::testing::ValuesIn(kFactoryCases),
                         [](const ::testing::TestParamInfo<FactoryCase>& info) { return info.param.name; });

TEST(TransazioniTest, AggiungiParametriBeforeStart) {
  TestDatabaseFolder folder;
  Database db = folder.Create("t.fdb");
  Transaction tr(db);
  AggiungiParametriTransazione(tr, {Tpb::nowait, Tpb::concurrency});
  EXPECT_EQ(tr.ParamNames(), (std::vector<std::string>{"isc_tpb_concurrency", "isc_tpb_nowait"}));
  tr.Start();
  // Parameters are used when the transaction starts, so adding one later raises an error instead
  // of being ignored.
  EXPECT_THROW(AggiungiParametriTransazione(tr, {Tpb::read_committed}), DbError);
}

// Destroying an active transaction from the factory undoes its work.
TEST(TransazioniTest, DestroyingAnActiveTransactionRollsBack) {
  TestDatabaseFolder folder;
  Database db = folder.Create("t.fdb", kSchema);
  {
    // Lives only inside this block, with neither Commit nor Rollback called. The statement is
    // declared after it and so goes first.
    std::unique_ptr<Transaction> tr = TransazioneConcorrente(db);
    Statement st(db, *tr, "INSERT INTO ARTICOLI (CODICE, DESCRIZIONE) VALUES (2, 'Dado')");
    st.Execute();
  }
  // Started after the block has ended, so it would count 2 if the insert had been committed.
  std::unique_ptr<Transaction> check = TransazioneLetturaCommit(db);
  Statement st(db, *check, "SELECT COUNT(*) AS N FROM ARTICOLI");
  st.Execute();
  EXPECT_EQ(st.AsInteger("N"), 1);
}

// Two attachments: the second snapshot touching a row the first changed and has
// not committed fails at once with a lock conflict.
TEST(TransazioniTest, NowaitConflictBetweenTwoAttachments) {
  TestDatabaseFolder folder;
  Database first = folder.Create("t.fdb", kSchema);
  Database second = folder.Open("t.fdb");

  std::unique_ptr<Transaction> holder = TransazioneConcorrente(first);
  Statement hold(first, *holder, "UPDATE ARTICOLI SET DESCRIZIONE = :D WHERE CODICE = 1");
  hold.SetString("D", "Vite M4");
  hold.Execute();

  // Nowait is essential here: the holder commits further down in this same thread, so a
  // transaction that waited for the lock would never get past the update.
  std::unique_ptr<Transaction> other = TransazioneConcorrente(second);
  Statement clash(second, *other, "UPDATE ARTICOLI SET DESCRIZIONE = :D WHERE CODICE = 1");
  clash.SetString("D", "Vite M5");
  try {
    clash.Execute();
    FAIL() << "the second update did not meet the lock";
  } catch (const DbError& e) {
    EXPECT_TRUE(e.IsLockConflict()) << e.what();
  }
  other->Rollback();
  holder->Commit();
}

// The third argument is the step, and the result is the value after it. If the first call gives 1,
// the next gives 2, a step of 10 gives 12, and a step of 0 reads 12 again without moving. The
// lower-case call then gives 13.
TEST(TransazioniTest, LeggiGeneratoreGivesConsecutiveValues) {
  TestDatabaseFolder folder;
  Database db = folder.Create("t.fdb", kSchema);
  std::int64_t first = LeggiGeneratore("IDPROVACOUNTER", db, 1);
  std::int64_t second = LeggiGeneratore("IDPROVACOUNTER", db, 1);
  EXPECT_EQ(second, first + 1);
  EXPECT_EQ(LeggiGeneratore("IDPROVACOUNTER", db, 10), second + 10);
  EXPECT_EQ(LeggiGeneratore("IDPROVACOUNTER", db, 0), second + 10);
  // Unquoted names are upper-cased by Firebird, as in the statements that made them.
  EXPECT_EQ(LeggiGeneratore("idprovacounter", db, 1), second + 11);
}

// The value is committed on its own: rolling back the caller's work does not
// give it back.
TEST(TransazioniTest, GeneratorValueStaysConsumedAfterRollback) {
  TestDatabaseFolder folder;
  Database db = folder.Create("t.fdb", kSchema);
  std::unique_ptr<Transaction> work = TransazioneConcorrente(db);
  std::int64_t taken = LeggiGeneratore("IDPROVACOUNTER", db, 1);
  Statement insert(db, *work, "INSERT INTO ARTICOLI (CODICE, DESCRIZIONE) VALUES (:CODICE, 'Rondella')");
  // The offset keeps the new key away from the article with CODICE 1 that is already there.
  insert.SetInt64("CODICE", taken + 100);
  insert.Execute();
  work->Rollback();

  // A second attachment asks for the next value, so the answer comes from the database and not
  // from anything kept in the first Database object.
  Database other = folder.Open("t.fdb");
  EXPECT_EQ(LeggiGeneratore("IDPROVACOUNTER", other, 1), taken + 1);
}

TEST(TransazioniTest, UnknownGeneratorRaisesFirebirdsMessage) {
  TestDatabaseFolder folder;
  Database db = folder.Create("t.fdb", kSchema);
  try {
    LeggiGeneratore("NESSUNGENERATORE", db, 1);
    FAIL() << "no error";
  } catch (const DbError& e) {
    EXPECT_NE(e.Code(), 0) << e.what();
    EXPECT_NE(std::string(e.what()).find("NESSUNGENERATORE"), std::string::npos) << e.what();
  }
}

// A Database made without opening a file is not attached; the call must raise DbError for it too.
TEST(TransazioniTest, LeggiGeneratoreOnADetachedDatabaseRaises) {
  Database db;
  EXPECT_THROW(LeggiGeneratore("IDPROVACOUNTER", db, 1), DbError);
}

struct NameCase {
  std::string name;
  std::string generator;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

// A name must begin with a letter and go on with letters, digits, underscores or dollar signs, all
// ASCII. It becomes part of the SQL text, where a quote, a blank, a comment or a parenthesis would
// change the statement. A line break at the very end is refused as well.
const NameCase kRefusedNames[] = {
    {"Empty", ""},
    {"LeadingDigit", "1COUNTER"},
    {"LeadingUnderscore", "_COUNTER"},
    {"Blank", "ID COUNTER"},
    {"Quoted", "\"IDPROVACOUNTER\""},
    {"ClosesTheCall", "IDPROVACOUNTER,1) AS VALORE FROM RDB$DATABASE --"},
    {"Semicolon", "IDPROVACOUNTER;DROP TABLE ARTICOLI"},
    {"Comment", "IDPROVACOUNTER/*"},
    {"Minus", "ID-COUNTER"},
    {"NonAscii", "CONTATORE\xC3\x80"},
    {"LineBreak", "IDPROVACOUNTER\n"},
};

class RefusedGeneratorNameTest : public ::testing::TestWithParam<NameCase> {};

// A name that is not a plain identifier never reaches the database.
TEST_P(RefusedGeneratorNameTest, RefusedBeforeAnySql) {
  TestDatabaseFolder folder;
  Database db = folder.Create("t.fdb", kSchema);
  try {
    LeggiGeneratore(GetParam().generator, db, 1);
    FAIL() << "accepted";
  } catch (const DbError& e) {
    // Code zero means that no server error is involved, so the name was turned down before a
    // statement was sent.
    EXPECT_EQ(e.Code(), 0) << e.what();
  }
  // Matters most for the Semicolon row, whose text names this table in a DROP.
  EXPECT_TRUE(EsisteTabella(db, "ARTICOLI"));
}

INSTANTIATE_TEST_SUITE_P(All, RefusedGeneratorNameTest, ::testing::ValuesIn(kRefusedNames),
                         [](const ::testing::TestParamInfo<NameCase>& info) { return info.param.name; });

// The counterpart of the refused names: underscore, dollar sign and digit are accepted after the
// first letter. The sequence is new, so a step of 1 gives 1.
TEST(TransazioniTest, AcceptedGeneratorNames) {
  TestDatabaseFolder folder;
  Database db = folder.Create("t.fdb", {"CREATE SEQUENCE ID_COUNTER$2"});
  EXPECT_EQ(LeggiGeneratore("ID_COUNTER$2", db, 1), 1);
}

// System tables count as existing. The name with quotes is compared as a plain value and matches
// no table; placed in the SQL text, it would make the condition true. An empty name gives false,
// not an error.
TEST(TransazioniTest, EsisteTabella) {
  TestDatabaseFolder folder;
  Database db = folder.Create("t.fdb", kSchema);
  EXPECT_TRUE(EsisteTabella(db, "ARTICOLI"));
  EXPECT_TRUE(EsisteTabella(db, "RDB$DATABASE"));
  EXPECT_FALSE(EsisteTabella(db, "CLIENTI"));
  EXPECT_FALSE(EsisteTabella(db, "ARTICOLI' OR '1'='1"));
  EXPECT_FALSE(EsisteTabella(db, ""));
}

}  // namespace
}  // namespace corvan
