/*
 * Exercises the user object against fresh demo databases: loading a user, choosing the company,
 * then reading and writing that company's parameters. The tests follow each parameter in two
 * places, the rows of TABPELK and the PELK text of UTENTI that is rebuilt from them. A write
 * changes the rows at once and then rebuilds the text, unless BeginUpdate has put the rebuild off
 * until EndUpdate. Stored results are mostly checked over a second attachment, which sees only
 * committed work.
 */
#include "utenti/TKVBUser.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "utenti/UserDirectoryError.h"
#include "support/DemoDatabases.h"

namespace corvan {
namespace {

using test::DemoDatabases;
using test::Exec;
using test::QueryText;

// Opens an attachment of its own for each call, so the text returned is what has been committed,
// not what the user object under test may hold in memory.
std::string Pelk(DemoDatabases& demo, int utente) {
  Database users = demo.OpenUserDirectory();
  return QueryText(users, "SELECT PELK FROM UTENTI WHERE CODICE = " + std::to_string(utente));
}

// --- Loading ---------------------------------------------------------------

struct UtenteCase {
  // Also the suffix of the test's name, so it must be unique in the table and made of letters,
  // digits and underscores, as gtest requires.
  std::string name;
  std::int32_t codice;
  std::string nome;
  std::string ditta;
  std::string password;
};

void PrintTo(const UtenteCase& c, std::ostream* os) { *os << c.name; }

const UtenteCase kUtenteCases[] = {
    {.name = "Mario", .codice = 1, .nome = "MARIO", .ditta = "DEMO", .password = "mario"},
    {.name = "LuciaWithoutCompany", .codice = 2, .nome = "LUCIA", .ditta = "", .password = "lucia"},
};

class SetCodiceUtenteTest : public ::testing::TestWithParam<UtenteCase> {};

TEST_P(SetCodiceUtenteTest, FillsCodeNameCompanyAndPassword) {
  const UtenteCase& c = GetParam();
  DemoDatabases demo;
  TKVBUser user;
  // The attachment comes first, because SetCodiceUtente reads the user's row through it.
  user.ConnettiDB(demo.UserDirectoryFile());
  user.SetCodiceUtente(c.codice);
  EXPECT_EQ(user.CodiceUtente(), c.codice);
  EXPECT_EQ(user.NomeUtente(), c.nome);
  EXPECT_EQ(user.DittaUtente(), c.ditta);
  EXPECT_NO_THROW(user.CheckPassword(c.password));
  try {
    user.CheckPassword(c.nome);  // the name in capitals is not the password
    ADD_FAILURE() << "no exception";
  } catch (const UserDirectoryError& e) {
    EXPECT_STREQ(e.what(), "Password errata");
  }
}

INSTANTIATE_TEST_SUITE_P(All, SetCodiceUtenteTest, ::testing::ValuesIn(kUtenteCases),
                         [](const ::testing::TestParamInfo<UtenteCase>& info) { return info.param.name; });

TEST(TKVBUserTest, UnknownUserFailsAndKeepsTheLoadedOne) {
  DemoDatabases demo;
  TKVBUser user;
  user.ConnettiDB(demo.UserDirectoryFile());
  user.SetCodiceUtente(1);
  // The same object goes through all three failures, so the checks after the loop would show a
  // failed load that had cleared or half changed user 1.
  for (std::int32_t codice : {99, 100000, -1}) {
    try {
      user.SetCodiceUtente(codice);
      ADD_FAILURE() << codice << ": no exception";
    } catch (const UserDirectoryError& e) {
      EXPECT_EQ(std::string(e.what()), "Utente " + std::to_string(codice) + " non trovato");
    }
  }
  EXPECT_EQ(user.CodiceUtente(), 1);
  EXPECT_EQ(user.NomeUtente(), "MARIO");
  EXPECT_EQ(user.DittaUtente(), "DEMO");
  EXPECT_NO_THROW(user.CheckPassword("mario"));
}

TEST(TKVBUserTest, ConnettiDBWithoutArgumentsUsesUserFdbInTheServiceFolder) {
  DemoDatabases demo;
  std::filesystem::create_directory(demo.Folder() / "user");
  std::filesystem::copy_file(demo.UserDirectoryFile(), demo.Folder() / "user" / "user.fdb");
  TKVBUser user;
  user.ConnettiDB();
  EXPECT_TRUE(user.DBUser().Connected());
  user.SetCodiceUtente(2);
  EXPECT_EQ(user.NomeUtente(), "LUCIA");
}

// --- ApriUtenteCorrente ----------------------------------------------------

TEST(TKVBUserTest, ApriUtenteCorrenteLoadsTheUserAndSetsTheCompany) {
  DemoDatabases demo;
  TKVBUser user;
  // User 2 has no company of its own in kUtenteCases, so the one checked below can only come from
  // this argument. The value "2" also depends on the user: for user 1 the same company and
  // parameter give "1", as in kParamCases.
  ApriUtenteCorrente(user, 2, "STORICO <INATTIVA>");
  EXPECT_EQ(user.CodiceUtente(), 2);
  EXPECT_EQ(user.NomeUtente(), "LUCIA");
  EXPECT_EQ(user.DittaUtente(), "STORICO <INATTIVA>");
  EXPECT_EQ(user.GetParamPelk("MagazzinoCorrente"), "2");
}

struct ApriCase {
  std::string name;
  std::optional<std::string> ini;  // text of the parameters file; none: no file
  std::string expected;            // the message; "<file>" stands for the file name alone
  bool prefixOnly;                 // the cause after the prefix is Firebird's own text
};

void PrintTo(const ApriCase& c, std::ostream* os) { *os << c.name; }

// In the connection failures a lone carriage return parts the fixed prefix from the cause. The
// last case ends its expected text on it, and the message must go on beyond that.
const ApriCase kApriCases[] = {
    {"NoParametersFile", std::nullopt, "File \"<file>\" non trovato", false},
    {"ServerWithoutDiskOrPath", "[CONFIG]\r\nNome Server=SRV\r\n",
     "Fallita connesione archivio USER.FDB\rRiferimenti file .ini incompleti (specificare \"Lettera Disco "
     "Server\" o \"PercorsoDatabase\")",
     false},
    {"DirectoryFileMissing", "[CONFIG]\r\nPercorsoDatabase=/nonexistent-folder/USER.FDB\r\n",
     "Fallita connesione archivio USER.FDB\r", true},
};

class ApriUtenteCorrenteFailureTest : public ::testing::TestWithParam<ApriCase> {};

TEST_P(ApriUtenteCorrenteFailureTest, Message) {
  const ApriCase& c = GetParam();
  DemoDatabases demo;
  // The demo set comes with a parameters file; left in place, it would be found by the case that
  // wants none.
  std::filesystem::remove(demo.IniFile());
  if (c.ini) std::ofstream(demo.IniFile(), std::ios::binary) << *c.ini;
  std::string expected = c.expected;
  if (auto at = expected.find("<file>"); at != std::string::npos) expected.replace(at, 6, demo.IniFile().filename().string());

  TKVBUser user;
  try {
    ApriUtenteCorrente(user, 1, "DEMO");
    FAIL() << "no exception";
  } catch (const UserDirectoryError& e) {
    const std::string message = e.what();
    if (c.prefixOnly) {
      EXPECT_EQ(message.substr(0, expected.size()), expected) << message;
      EXPECT_GT(message.size(), expected.size()) << "the cause is missing";
    } else {
      EXPECT_EQ(message, expected);
    }
  }
  // A failed opening leaves no attachment and no user: the code is still 0, not the 1 that was
  // asked for.
  EXPECT_FALSE(user.DBUser().Connected());
  EXPECT_EQ(user.CodiceUtente(), 0);
}

INSTANTIATE_TEST_SUITE_P(All, ApriUtenteCorrenteFailureTest, ::testing::ValuesIn(kApriCases),
                         [](const ::testing::TestParamInfo<ApriCase>& info) { return info.param.name; });

// --- Parameters ------------------------------------------------------------

struct ParamCase {
  std::string name;
  std::string ditta;
  std::string parametro;
  std::string expected;
};

void PrintTo(const ParamCase& c, std::ostream* os) { *os << c.name; }

// A parameter that is not found gives an empty string, not an exception, and the search does not
// fall back on another company. The 100-character names check that a value too long for its column
// counts as not found instead of raising a database error.
const ParamCase kParamCases[] = {
    {.name = "InTheCompany", .ditta = "DEMO", .parametro = "MagazzinoCorrente", .expected = "1"},
    {.name = "OnlyInAnotherCompany", .ditta = "STORICO <INATTIVA>", .parametro = "Directory bin", .expected = ""},
    {.name = "InTheOtherCompany", .ditta = "STORICO <INATTIVA>", .parametro = "MagazzinoCorrente", .expected = "1"},
    {.name = "UnknownCompany", .ditta = "ALTRA", .parametro = "MagazzinoCorrente", .expected = ""},
    {.name = "UnknownParameter", .ditta = "DEMO", .parametro = "Mancante", .expected = ""},
    {.name = "CompanyLongerThanTheColumn",
     .ditta = std::string(100, 'D'),
     .parametro = "MagazzinoCorrente",
     .expected = ""},
    {.name = "NameLongerThanTheColumn", .ditta = "DEMO", .parametro = std::string(100, 'M'), .expected = ""},
};

class GetParamPelkTest : public ::testing::TestWithParam<ParamCase> {};

TEST_P(GetParamPelkTest, ValueOfTheCurrentCompany) {
  const ParamCase& c = GetParam();
  DemoDatabases demo;
  TKVBUser user;
  ApriUtenteCorrente(user, 1, "DEMO");
  // Switches the company only; the user stays 1, with no new load.
  user.SetDittaUtente(c.ditta);
  EXPECT_EQ(user.GetParamPelk(c.parametro), c.expected);
}

INSTANTIATE_TEST_SUITE_P(All, GetParamPelkTest, ::testing::ValuesIn(kParamCases),
                         [](const ::testing::TestParamInfo<ParamCase>& info) { return info.param.name; });

// Several names read by one statement answer, in order, as GetParamPelk reads
// each: every case's company, all the cases' names (a long one among them).
TEST(TKVBUserTest, SeveralValuesReadTogetherAnswerAsOneByOne) {
  DemoDatabases demo;
  TKVBUser user;
  ApriUtenteCorrente(user, 1, "DEMO");
  std::vector<std::string> nomi;
  // The cases name MagazzinoCorrente four times, so the eight names asked for include duplicates,
  // and each must get its own place in the answer.
  for (const ParamCase& c : kParamCases) nomi.push_back(c.parametro);
  nomi.push_back("Archivio");
  for (const ParamCase& ditta : kParamCases) {
    user.SetDittaUtente(ditta.ditta);
    const std::vector<std::string> insieme = user.GetParamsPelk(nomi);
    // Fatal on purpose of the loop below, which would index past the end of a shorter answer.
    ASSERT_EQ(insieme.size(), nomi.size()) << ditta.name;
    for (std::size_t i = 0; i < nomi.size(); ++i)
      EXPECT_EQ(insieme[i], user.GetParamPelk(nomi[i])) << ditta.name << ", " << nomi[i].substr(0, 20);
  }
  user.SetDittaUtente("DEMO");
  // Fixed values as well, since two readings that were both wrongly empty would agree in the loop
  // above.
  EXPECT_EQ(user.GetParamsPelk({"MagazzinoCorrente", "Archivio"}),
            (std::vector<std::string>{"1", demo.CompanyFile()}));
}

TEST(TKVBUserTest, ParametersOfTheDemoUserAgreeWithItsPelk) {
  DemoDatabases demo;
  TKVBUser user;
  ApriUtenteCorrente(user, 1, "DEMO");
  EXPECT_EQ(user.GetParamPelk("Archivio"), demo.CompanyFile());
  // The demo PELK is stored the way the rebuild writes it.
  const std::string before = Pelk(demo, 1);
  // EndUpdate rebuilds the text even when nothing was written in between, so this pair forces a
  // rebuild from the rows alone.
  user.BeginUpdate();
  user.EndUpdate();
  EXPECT_EQ(Pelk(demo, 1), before);
}

TEST(TKVBUserTest, RebuildWritesOneSectionPerCompanyInOrder) {
  DemoDatabases demo;
  {
    Database users = demo.OpenUserDirectory();
    // The old text has no section and no row behind it, so it must be gone after the rebuild: the
    // text is replaced, not added to.
    Exec(users, "INSERT INTO UTENTI (CODICE, NOMEUTENTE, PWDUTENTE, PELK) VALUES (7, 'SETTE', 's', 'vecchio')");
    // Inserted out of order: companies sort by name, parameters by PROGRESSIVO.
    Exec(users, "INSERT INTO TABPELK VALUES (7, 'B', 'Archivio', 'Y', 3)");
    Exec(users, "INSERT INTO TABPELK VALUES (7, 'A', 'MagazzinoCorrente', '2', 2)");
    Exec(users, "INSERT INTO TABPELK VALUES (7, 'A', 'Archivio', 'X', 1)");
  }
  TKVBUser user;
  ApriUtenteCorrente(user, 7, "A");
  user.BeginUpdate();
  user.EndUpdate();
  // The rows went in as B 3, A 2, A 1. Sorting by company puts A before B, and within A number 1
  // (Archivio) comes before number 2 (MagazzinoCorrente).
  EXPECT_EQ(Pelk(demo, 7), "[A]\nArchivio=X\nMagazzinoCorrente=2\n[B]\nArchivio=Y\n");
  // The other users' texts are not touched.
  EXPECT_NE(Pelk(demo, 1).find("[DEMO]\n"), std::string::npos);
}

TEST(TKVBUserTest, RebuildOfAUserWithoutRowsLeavesNoText) {
  DemoDatabases demo;
  {
    Database users = demo.OpenUserDirectory();
    Exec(users, "DELETE FROM TABPELK WHERE UTENTE = 2");
  }
  TKVBUser user;
  ApriUtenteCorrente(user, 2, "DEMO");
  // Called without a BeginUpdate before it, and it still rebuilds. With no rows left the column
  // becomes NULL, which the query tests for directly.
  user.EndUpdate();
  Database users = demo.OpenUserDirectory();
  EXPECT_EQ(QueryText(users, "SELECT COUNT(*) FROM UTENTI WHERE CODICE = 2 AND PELK IS NULL"), "1");
}

TEST(TKVBUserTest, SetParamPelkDoublesQuotesAndAddsAfterTheLastParameter) {
  DemoDatabases demo;
  TKVBUser user;
  ApriUtenteCorrente(user, 1, "DEMO");
  // Each quote is stored as two and is read back as two: GetParamPelk does not undo the doubling,
  // and the rebuilt text carries it too.
  user.SetParamPelk("Nota", "l'uno e l'altro");
  user.SetParamPelk("MagazzinoCorrente", "3");

  Database users = demo.OpenUserDirectory();
  EXPECT_EQ(QueryText(users, "SELECT VALORE || '/' || PROGRESSIVO FROM TABPELK WHERE UTENTE = 1 AND PARAMETRO = 'Nota'"),
            "l''uno e l''altro/6");
  // This parameter already had a row, so only its value changes and it keeps number 2, while the
  // new Nota above takes 6.
  EXPECT_EQ(QueryText(users, "SELECT VALORE || '/' || PROGRESSIVO FROM TABPELK "
                             "WHERE UTENTE = 1 AND INTESTAZIONE = 'DEMO' AND PARAMETRO = 'MagazzinoCorrente'"),
            "3/2");
  EXPECT_EQ(user.GetParamPelk("Nota"), "l''uno e l''altro");
  // Each write rebuilt the text.
  const std::string pelk = Pelk(demo, 1);
  EXPECT_NE(pelk.find("[DEMO]\nArchivio="), std::string::npos) << pelk;
  EXPECT_NE(pelk.find("\nMagazzinoCorrente=3\n"), std::string::npos) << pelk;
  // Nota has the highest number in DEMO, so it is the last line before the next company's section.
  EXPECT_NE(pelk.find("\nNota=l''uno e l''altro\n[STORICO <INATTIVA>]\n"), std::string::npos) << pelk;
}

// The reads of one user object share a transaction; they still see what was
// committed after the first read, by this object or by anybody else.
TEST(TKVBUserTest, ReadsSeeWhatWasCommittedAfterTheFirstRead) {
  DemoDatabases demo;
  TKVBUser user;
  ApriUtenteCorrente(user, 1, "DEMO");
  ASSERT_EQ(user.GetParamPelk("MagazzinoCorrente"), "1");
  user.SetParamPelk("MagazzinoCorrente", "4");
  EXPECT_EQ(user.GetParamPelk("MagazzinoCorrente"), "4");
  {
    // A separate attachment plays the part of another program; the block closes it before the user
    // object reads again.
    Database users = demo.OpenUserDirectory();
    Exec(users, "UPDATE TABPELK SET VALORE = '5' WHERE UTENTE = 1 AND INTESTAZIONE = 'DEMO' AND "
                "PARAMETRO = 'MagazzinoCorrente'");
    Exec(users, "UPDATE UTENTI SET NOMEUTENTE = 'MARIO BIS' WHERE CODICE = 1");
  }
  EXPECT_EQ(user.GetParamPelk("MagazzinoCorrente"), "5");
  // Loading the code that is already current is not skipped: the row is read again and brings the
  // new name.
  user.SetCodiceUtente(1);
  EXPECT_EQ(user.NomeUtente(), "MARIO BIS");
}

TEST(TKVBUserTest, SetParamPelkOfANewUserStartsAtOne) {
  DemoDatabases demo;
  {
    Database users = demo.OpenUserDirectory();
    Exec(users, "INSERT INTO UTENTI (CODICE, NOMEUTENTE, PWDUTENTE) VALUES (8, 'OTTO', 'o')");
  }
  TKVBUser user;
  // Neither the user nor the company has a row in TABPELK yet, and opening accepts that; the first
  // write creates the section.
  ApriUtenteCorrente(user, 8, "NUOVA");
  user.SetParamPelk("Archivio", "Z");
  EXPECT_EQ(Pelk(demo, 8), "[NUOVA]\nArchivio=Z\n");
  Database users = demo.OpenUserDirectory();
  EXPECT_EQ(QueryText(users, "SELECT PROGRESSIVO FROM TABPELK WHERE UTENTE = 8"), "1");
}

TEST(TKVBUserTest, BetweenBeginAndEndUpdateThePelkIsRebuiltOnlyAtTheEnd) {
  DemoDatabases demo;
  TKVBUser user;
  ApriUtenteCorrente(user, 2, "DEMO");
  const std::string before = Pelk(demo, 2);
  user.BeginUpdate();
  user.SetParamPelk("MagazzinoCorrente", "5");
  // The company may change inside an update. The single rebuild at the end covers the rows of both
  // companies.
  user.SetDittaUtente("NUOVA");
  user.SetParamPelk("Archivio", "N");
  // Both rows are already written, yet the text seen from outside is still the old one.
  EXPECT_EQ(Pelk(demo, 2), before);
  EXPECT_EQ(user.GetParamPelk("Archivio"), "N");  // the rows are written at once
  user.EndUpdate();
  const std::string after = Pelk(demo, 2);
  EXPECT_NE(after.find("MagazzinoCorrente=5\n"), std::string::npos) << after;
  // NUOVA was added last but sorts by name, ahead of STORICO.
  EXPECT_NE(after.find("[NUOVA]\nArchivio=N\n[STORICO <INATTIVA>]\n"), std::string::npos) << after;
  // Updating is over: the next write rebuilds again.
  user.SetParamPelk("Archivio", "M");
  EXPECT_NE(Pelk(demo, 2).find("[NUOVA]\nArchivio=M\n"), std::string::npos);
}

TEST(TKVBUserTest, SetParamPelkFailureReachesTheCallerAndLeavesNoWrite) {
  DemoDatabases demo;
  TKVBUser user;
  ApriUtenteCorrente(user, 1, "DEMO");
  const std::string before = Pelk(demo, 1);
  // 300 characters do not fit, so the statement fails. The exception must reach the caller with no
  // row left behind and the text not rebuilt.
  EXPECT_ANY_THROW(user.SetParamPelk("Nota", std::string(300, 'x')));  // VALORE holds 256
  EXPECT_EQ(user.GetParamPelk("Nota"), "");
  EXPECT_EQ(Pelk(demo, 1), before);
  // The component goes on working.
  user.SetParamPelk("Nota", "ok");
  EXPECT_EQ(user.GetParamPelk("Nota"), "ok");
}

TEST(TKVBUserTest, ScritturaHandleDiAperturaWritesTheWindowsRowOnly) {
  DemoDatabases demo;
  TKVBUser user;
  ApriUtenteCorrente(user, 1, "DEMO");
  user.ScritturaHandleDiApertura(2, 4242);
  Database users = demo.OpenUserDirectory();
  // The inner ORDER BY sets the order in which LIST joins the rows. Window 1 keeps its 0 and only
  // window 2 takes 4242.
  EXPECT_EQ(QueryText(users, "SELECT LIST(IDFINESTRA || ':' || HANDLEFINESTRA, ',') FROM "
                             "(SELECT * FROM VELTOLOGFUNZ ORDER BY IDFINESTRA)"),
            "1:0,2:4242");
}

}  // namespace
}  // namespace corvan
