/*
 * Checks TQuibIni22 against real Firebird databases: login, company list and choice, values of the
 * PELK text, the TABX table, generators and the first set-up of a directory. A typical test builds
 * a DemoDatabases, changes the parameters file or the UTENTI rows, asks through Settings(demo),
 * then compares the answer or reads the tables again. Changes to the file come before the settings
 * object that has to see them. Many tests build a new settings object for the next question, so an
 * earlier write has to come back from the database. The tables of cases feed parameterised suites,
 * which give a case a demo of its own wherever databases are needed.
 */
#include "utenti/TQuibIni22.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/ExePath.h"
#include "db/DbError.h"
#include "db/Statement.h"
#include "db/Transaction.h"
#include "support/DemoDatabases.h"
#include "support/ScriptedOperatorDesk.h"
#include "support/TestDatabaseFolder.h"

namespace corvan {
namespace {

using test::DemoDatabases;
using test::Exec;
using test::QueryText;

// Differs from "parametriquery.ini", the name used when the constructor gets no file, so it has to
// be passed for the demo's file to be found.
constexpr const char* kFileParametri = "ParametriCorvanTerm.ini";

// The settings object as the service builds it: the service's folder and file.
TQuibIni22 Settings(const DemoDatabases& demo) { return TQuibIni22(demo.Folder().string(), kFileParametri); }

// Adds "key=value" lines to section CONFIG of the demo parameters file (the
// section is the file's last).
void AppendConfig(const DemoDatabases& demo, const std::string& lines) {
  // Binary mode keeps the "\r\n" of the callers as written on any platform. The temporary stream
  // closes at the end of the statement, so the text is in the file before a caller builds its
  // settings object.
  std::ofstream(demo.IniFile(), std::ios::binary | std::ios::app) << lines;
}

// Stores `pelk` as the PELK of user 1.
void SetPelk(DemoDatabases& demo, const std::string& pelk) {
  // Connection, transaction and statement are declared in this order so that they are destroyed in
  // reverse, the statement first and the connection last.
  Database users = demo.OpenUserDirectory();
  Transaction t(users);
  t.Start();
  Statement s(users, t, "UPDATE UTENTI SET PELK = :PELK WHERE CODICE = 1");
  // Bound as a parameter, so quotes, backslashes and line ends in the text reach the column
  // without escaping.
  s.SetString("PELK", pelk);
  s.Execute();
  // The service reads through another connection, which sees the new text only once it is
  // committed.
  t.Commit();
}

// Every user's code and company, to show that nothing changed.
std::string UsersAndCompanies(DemoDatabases& demo) {
  Database users = demo.OpenUserDirectory();
  // COALESCE keeps users without a company in the list: joining text with NULL gives NULL, and
  // LIST skips NULLs. A user 7 with no company shows as "7:-". The inner ORDER BY gives a stable
  // order, so two snapshots can be compared as plain text.
  return QueryText(users,
                   "SELECT LIST(CODICE || ':' || COALESCE(DITTA, '-'), ',') FROM "
                   "(SELECT CODICE, DITTA FROM UTENTI ORDER BY CODICE)");
}

// --- Constructors ----------------------------------------------------------

struct PathCase {
  // Becomes the last part of the test's name, so it has to be unique in its table and made of
  // characters GoogleTest accepts there. The other case tables used with INSTANTIATE_TEST_SUITE_P
  // follow the same rule.
  std::string name;
  std::string percorso;
  std::string expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Failures then show the case's name instead of a dump of its bytes.
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

// A path that ends in "/" or "\" stays as it is; only one with neither gains a "/". So
// "/srv/corvan" becomes "/srv/corvan/", while "C:\Corvan\" does not get a second delimiter.
const PathCase kPathCases[] = {
    {"NoDelimiter", "/srv/corvan", "/srv/corvan/"},
    {"SlashKept", "/srv/corvan/", "/srv/corvan/"},
    {"BackslashKept", "C:\\Corvan\\", "C:\\Corvan\\"},
};

class PercorsoBaseTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(PercorsoBaseTest, EndsWithOneDelimiter) {
  const PathCase& c = GetParam();
  EXPECT_EQ(TQuibIni22(c.percorso, "x.ini").PercorsoBase(), c.expected);
  // With one argument the file name falls back to the default.
  EXPECT_EQ(TQuibIni22(c.percorso).FILE_PARAMETRI(), "parametriquery.ini");
}

INSTANTIATE_TEST_SUITE_P(All, PercorsoBaseTest, ::testing::ValuesIn(kPathCases),
                         [](const ::testing::TestParamInfo<PathCase>& info) { return info.param.name; });

TEST(TQuibIni22Test, DefaultIsTheServiceFolderAndParametriquery) {
  DemoDatabases demo;
  // No path is passed, yet the folder reported has to be the demo's, so `demo` must exist before
  // this object is built.
  TQuibIni22 settings;
  EXPECT_EQ(settings.PercorsoBase(), demo.Folder().string() + "/");
  EXPECT_EQ(settings.FILE_PARAMETRI(), "parametriquery.ini");
  // No "parametriquery.ini" there: the login answers as for a missing file.
  EXPECT_FALSE(settings.LoginVeltoUser("MARIO", "mario").Valido);
}

// --- Login -----------------------------------------------------------------

struct LoginCase {
  std::string name;
  std::string nome;
  std::string password;
  // A refused login is an ordinary answer, with code 0 and empty texts, and not an exception.
  bool valido;
  std::int32_t id;
  // The name as stored, not as typed: "MaRiO" is answered with "MARIO".
  std::string nomeTrovato;
  // Empty for a refused login, but also for a valid user who has not chosen a company, as LUCIA;
  // only `valido` tells the two apart.
  std::string ditta;
};

void PrintTo(const LoginCase& c, std::ostream* os) { *os << c.name; }

// Names are compared without regard to letter case, passwords with it: "mario" finds MARIO, but
// the password "Mario" is refused. Where a case leaves out nomeTrovato and ditta, they are empty
// strings, which is what a refused login gives.
const LoginCase kLoginCases[] = {
    {.name = "StoredLetterCase",
     .nome = "MARIO",
     .password = "mario",
     .valido = true,
     .id = 1,
     .nomeTrovato = "MARIO",
     .ditta = "DEMO"},
    {.name = "NameInLowerCase",
     .nome = "mario",
     .password = "mario",
     .valido = true,
     .id = 1,
     .nomeTrovato = "MARIO",
     .ditta = "DEMO"},
    {.name = "NameInMixedCase",
     .nome = "MaRiO",
     .password = "mario",
     .valido = true,
     .id = 1,
     .nomeTrovato = "MARIO",
     .ditta = "DEMO"},
    {.name = "NoCompanyChosen",
     .nome = "lucia",
     .password = "lucia",
     .valido = true,
     .id = 2,
     .nomeTrovato = "LUCIA",
     .ditta = ""},
    {.name = "PasswordInOtherCase",
     .nome = "MARIO",
     .password = "Mario",
     .valido = false,
     .id = 0,
     .nomeTrovato = "",
     .ditta = ""},
    {.name = "WrongPassword",
     .nome = "MARIO",
     .password = "lucia",
     .valido = false,
     .id = 0,
     .nomeTrovato = "",
     .ditta = ""},
    {.name = "UnknownName",
     .nome = "GIANNI",
     .password = "mario",
     .valido = false,
     .id = 0,
     .nomeTrovato = "",
     .ditta = ""},
    {.name = "EmptyNameAndPassword",
     .nome = "",
     .password = "",
     .valido = false,
     .id = 0,
     .nomeTrovato = "",
     .ditta = ""},
    // The database's comparison of texts ignores trailing blanks.
    {.name = "PasswordWithTrailingBlanks",
     .nome = "MARIO",
     .password = "mario  ",
     .valido = true,
     .id = 1,
     .nomeTrovato = "MARIO",
     .ditta = "DEMO"},
    {.name = "NameLongerThanTheColumn",
     .nome = "MARIOMARIOMARIOMARIOMARIO",
     .password = "mario",
     .valido = false,
     .id = 0,
     .nomeTrovato = "",
     .ditta = ""},
    {.name = "PasswordLongerThanTheColumn",
     .nome = "MARIO",
     .password = std::string(100, 'x'),
     .valido = false,
     .id = 0,
     .nomeTrovato = "",
     .ditta = ""},
    // Texts that fit the short cast and texts just past it, in bytes.
    {.name = "PasswordOfEightyCharacters",
     .nome = "MARIO",
     .password = std::string(80, 'x'),
     .valido = false,
     .id = 0,
     .nomeTrovato = "",
     .ditta = ""},
    {.name = "PasswordOfFortyOneAccentedLetters",
     .nome = "MARIO",
     .password = [] {
       // This letter takes two bytes in UTF-8, so 41 of them make 82 bytes though only 41
       // characters. The case above has 80 characters in 80 bytes; the pair shows that the limit
       // is counted in bytes.
       std::string p;
       for (int i = 0; i < 41; ++i) p += "\xC3\xA8";
       return p;
     }(),
     .valido = false,
     .id = 0,
     .nomeTrovato = "",
     .ditta = ""},
    {.name = "QuoteInName",
     .nome = "MARIO' OR 'A'='A",
     .password = "mario",
     .valido = false,
     .id = 0,
     .nomeTrovato = "",
     .ditta = ""},
    // Texts the directory cannot hold match nobody, as a wrong password does.
    {.name = "EmojiInName", .nome = "mario\U0001F600", .password = "mario", .valido = false, .id = 0},
    {.name = "EmojiInPassword", .nome = "MARIO", .password = "\U0001F600", .valido = false, .id = 0},
    {.name = "NameOutsideTheCharacterSet", .nome = "\u4E2D\u6587", .password = "mario", .valido = false, .id = 0},
    {.name = "NameOfBytesThatAreNoUtf8", .nome = "MARIO\xFF\xFE", .password = "mario", .valido = false, .id = 0},
    {.name = "PasswordPastTheLongCast", .nome = "MARIO", .password = std::string(9000, 'x'), .valido = false, .id = 0},
    {.name = "PasswordOf70000Characters", .nome = "MARIO", .password = std::string(70000, 'x'), .valido = false, .id = 0},
    {.name = "NameOf70000Characters", .nome = std::string(70000, 'M'), .password = "mario", .valido = false, .id = 0},
    {.name = "PasswordOf70000Emoji",
     .nome = "MARIO",
     .password = [] {
       // Four bytes each in UTF-8, so the password is 280,000 bytes long, and none of its
       // characters can be stored in the directory.
       std::string p;
       for (int i = 0; i < 70000; ++i) p += "\U0001F600";
       return p;
     }(),
     .valido = false,
     .id = 0},
    // Trailing blanks are ignored at any length.
    {.name = "RightPasswordAnd70000TrailingBlanks",
     .nome = "mario" + std::string(70000, ' '),
     .password = "mario" + std::string(70000, ' '),
     .valido = true,
     .id = 1,
     .nomeTrovato = "MARIO",
     .ditta = "DEMO"},
};

class LoginTest : public ::testing::TestWithParam<LoginCase> {};

TEST_P(LoginTest, AnswersTheMatchingUser) {
  const LoginCase& c = GetParam();
  DemoDatabases demo;
  // Not wrapped in an exception check: if over-long, unstorable or malformed text made the login
  // throw, the case would fail here.
  const TUserLogin login = Settings(demo).LoginVeltoUser(c.nome, c.password);
  EXPECT_EQ(login.Valido, c.valido);
  EXPECT_EQ(login.Id, c.id);
  EXPECT_EQ(login.Nome, c.nomeTrovato);
  EXPECT_EQ(login.Ditta, c.ditta);
}

INSTANTIATE_TEST_SUITE_P(All, LoginTest, ::testing::ValuesIn(kLoginCases),
                         [](const ::testing::TestParamInfo<LoginCase>& info) { return info.param.name; });

TEST(TQuibIni22Test, OnlyLettersAToZAreUpperCasedByTheService) {
  DemoDatabases demo;
  {
    Database users = demo.OpenUserDirectory();
    // The typed "nicolÒ" becomes "NICOLÒ" and equals the stored name, while "nicolò" becomes
    // "NICOLò" and does not. PELK and DITTA are left NULL, which a login has to accept.
    Exec(users, "INSERT INTO UTENTI (CODICE, NOMEUTENTE, PWDUTENTE) VALUES (3, 'NICOLÒ', 'n')");
  }
  // The stored name and the typed one agree once both are upper-cased; the
  // typed "ò" is left as it is, so only the upper-case form finds the user.
  EXPECT_TRUE(Settings(demo).LoginVeltoUser("nicolÒ", "n").Valido);
  // Code 0 means that no user was found.
  EXPECT_EQ(Settings(demo).LoginVeltoUser("nicolò", "n").Id, 0);
}

// The name as the login compares it (what the login throttle keys on): two
// spellings find the same user exactly when NomeComeConfrontato gives the same
// text, on the real directory.
struct NomeCase {
  const char* name;
  // A std::string because one case holds a NUL: its length of 6 is given explicitly, since
  // building it from the bare literal would stop at the NUL and leave plain "mario".
  std::string nome;
  // One flag serves both checks below, so the login and NomeComeConfrontato cannot drift apart
  // without a failure.
  bool trovaMario;
};
// Only the case of A to Z and blanks at the end are ignored. A tab, carriage return, NUL or
// no-break space at the end counts as a character, and so does a blank at the start or inside.
const NomeCase kNomeCases[] = {
    {"AsStored", "MARIO", true},
    {"LowerCase", "mario", true},
    {"MixedCase", "mArIo", true},
    {"OneTrailingBlank", "mario ", true},
    {"TwoTrailingBlanks", "mario  ", true},
    {"BlanksPastTheShortCast", "mario" + std::string(100, ' '), true},
    {"LeadingBlank", " mario", false},
    {"BlankInside", "mar io", false},
    {"TrailingTab", "mario\t", false},
    {"TrailingNoBreakSpace", "mario\u00A0", false},
    {"TrailingNul", std::string("mario\0", 6), false},
    {"TrailingCarriageReturn", "mario\r", false},
    {"AccentedLetter", "MAR\u00CCO", false},
    {"DotlessI", "MAR\u0130O", false},
    {"FullWidthM", "\uFF2DARIO", false},
};

TEST(TQuibIni22Test, SpellingsOfANameFindTheUserExactlyWhenTheyCompareAlike) {
  DemoDatabases demo;
  const std::string mario = NomeComeConfrontato("mario");
  for (const NomeCase& c : kNomeCases) {
    const TUserLogin login = Settings(demo).LoginVeltoUser(c.nome, "mario");
    // The loop runs within a single test, so the case's name is added to the message; without it a
    // failure would not tell which spelling broke.
    EXPECT_EQ(login.Valido, c.trovaMario) << c.name;
    EXPECT_EQ(NomeComeConfrontato(c.nome) == mario, c.trovaMario) << c.name;
  }
}

TEST(TQuibIni22Test, SameNameAndPasswordTwiceIsNotValidAndGivesTheSmallestOfEach) {
  DemoDatabases demo;
  {
    Database users = demo.OpenUserDirectory();
    // The name differs from user 1's only in letter case and the password is the same, so one
    // login matches two rows.
    Exec(users, "INSERT INTO UTENTI (CODICE, NOMEUTENTE, PWDUTENTE, DITTA) VALUES (9, 'Mario', 'mario', 'ALFA')");
  }
  const TUserLogin login = Settings(demo).LoginVeltoUser("mario", "mario");
  // The values below come from different rows: the code 1 from MARIO's row, the company ALFA from
  // user 9's. A code other than 0 therefore does not prove a login; Valido has to be read first.
  EXPECT_FALSE(login.Valido);
  EXPECT_EQ(login.Id, 1);
  EXPECT_EQ(login.Nome, "MARIO");  // "MARIO" sorts before "Mario"
  EXPECT_EQ(login.Ditta, "ALFA");  // "ALFA" sorts before "DEMO"
}

// --- Missing parameters file -----------------------------------------------

TEST(TQuibIni22Test, MissingParametersFileAnswersWithoutTouchingTheDirectory) {
  DemoDatabases demo;
  const std::string before = UsersAndCompanies(demo);
  // Removed before the settings object is built, so the object meets the missing file from its
  // first question on.
  std::filesystem::remove(demo.IniFile());
  TQuibIni22 settings = Settings(demo);

  const TUserLogin login = settings.LoginVeltoUser("MARIO", "mario");
  EXPECT_FALSE(login.Valido);
  EXPECT_EQ(login.Id, 0);
  EXPECT_EQ(login.Nome, "");
  EXPECT_EQ(login.Ditta, "");
  EXPECT_TRUE(settings.ElencoDitteUtente(1).empty());
  // -1 is the answer without a parameters file; once the directory is reached the answer is 1,
  // even for a user who does not exist.
  EXPECT_EQ(settings.SettaDittaUtente(1, "ALTRA"), -1);
  EXPECT_EQ(settings.ValoreVeltoUser(1, "DEMO", "MagazzinoCorrente", "dflt"), "dflt");
  EXPECT_EQ(settings.ValoreVeltoUser("Archivio", "dflt"), "dflt");
  EXPECT_EQ(settings.ValoreVeltoUser("Archivio"), "");
  EXPECT_EQ(settings.ValoreVeltoUserInt("MagazzinoCorrente", 4), 4);
  // Callers have to test the pointer before using it.
  EXPECT_EQ(settings.DatabaseVeltoUser(), nullptr);
  EXPECT_EQ(settings.ValoreTabX("Decimali", 0), "");
  // True although nothing can be stored without a file, so the result does not prove that a row
  // was written.
  EXPECT_TRUE(settings.SettaValoreTabX("Decimali", "3", 0));
  EXPECT_EQ(settings.ValoreGeneratore("CODICETABXCOUNTER"), "");
  settings.SettaValoreVeltoUser("Archivio", "x");
  settings.InizializzaQuery("x");
  EXPECT_EQ(UsersAndCompanies(demo), before);
}

// Every failed attachment is followed by a failed creation, which takes the
// embedded engine a while: two questions stand for all.
TEST(TQuibIni22Test, DirectoryThatCannotBeAttachedFailsTheQuestion) {
  DemoDatabases demo;
  // Collects the notices meant for the operator. Creating a directory file leaves one, as the
  // set-up test further down shows, so an empty list means that no creation was reported.
  test::ScopedOperatorDesk desk;
  // Opened without the append flag, so the demo's parameters are replaced and only the unusable
  // path remains.
  std::ofstream(demo.IniFile(), std::ios::binary) << "[CONFIG]\r\nPercorsoDatabase=/nonexistent-folder/USER.FDB\r\n";
  TQuibIni22 settings = Settings(demo);
  // A directory that is configured but out of reach is an error, unlike a missing parameters file,
  // which gives default answers.
  EXPECT_ANY_THROW(settings.LoginVeltoUser("MARIO", "mario"));
  EXPECT_ANY_THROW(settings.ValoreVeltoUser(1, "DEMO", "Archivio", "dflt"));
  EXPECT_TRUE(desk->Notices().empty());  // nothing was created
}

// --- Company list ----------------------------------------------------------

struct ElencoCase {
  std::string name;
  std::string pelk;
  std::vector<std::string> expected;
};

void PrintTo(const ElencoCase& c, std::ostream* os) { *os << c.name; }

// The mark "<INATTIVA>" hides a section wherever it stands in the name, but only in capitals.
// "\r\n", "\r" and "\n" all end a line. Sections that differ only in case count once, under the
// first spelling: [Z], [A], [z] gives Z, A. Text without a section gives an empty list, not an
// error.
const ElencoCase kElencoCases[] = {
    {"InactiveLeftOut", "[DITTA1]\nArchivio=\\\\SRV\\D\\A1\\archivio.fdb\n[DITTA2 <INATTIVA>]\nArchivio=X", {"DITTA1"}},
    {"InactiveMarkIsCaseSensitive", "[A]\n[B <inattiva>]\n[C <INATTIVA> old]\n", {"A", "B <inattiva>"}},
    {"OrderOfFirstAppearance", "[Z]\r\nk=1\r\n[A]\rk=2\r[z]\nk=3\n", {"Z", "A"}},
    {"NotIniText", "Archivio=X\nquesto non è un file ini\n", {}},
    {"Empty", "", {}},
};

class ElencoDitteTest : public ::testing::TestWithParam<ElencoCase> {};

TEST_P(ElencoDitteTest, SectionsInOrderWithoutInactiveOnes) {
  const ElencoCase& c = GetParam();
  DemoDatabases demo;
  SetPelk(demo, c.pelk);
  // Comparing whole vectors checks the order as well as the names.
  EXPECT_EQ(Settings(demo).ElencoDitteUtente(1), c.expected);
}

INSTANTIATE_TEST_SUITE_P(All, ElencoDitteTest, ::testing::ValuesIn(kElencoCases),
                         [](const ::testing::TestParamInfo<ElencoCase>& info) { return info.param.name; });

TEST(TQuibIni22Test, CompanyListOfTheDemoUsersAndOfMissingOnes) {
  DemoDatabases demo;
  EXPECT_EQ(Settings(demo).ElencoDitteUtente(1), std::vector<std::string>{"DEMO"});
  // This user's PELK also holds a section "STORICO <INATTIVA>", which is left out here.
  EXPECT_EQ(Settings(demo).ElencoDitteUtente(2), std::vector<std::string>{"DEMO"});
  // An unknown user gets an empty list, just as a user with no companies does.
  EXPECT_TRUE(Settings(demo).ElencoDitteUtente(99).empty());
  EXPECT_TRUE(Settings(demo).ElencoDitteUtente(100000).empty());  // beyond the column's range
  {
    Database users = demo.OpenUserDirectory();
    // A NULL PELK has to read like an empty one.
    Exec(users, "UPDATE UTENTI SET PELK = NULL WHERE CODICE = 2");
  }
  EXPECT_TRUE(Settings(demo).ElencoDitteUtente(2).empty());
}

// --- Company choice --------------------------------------------------------

TEST(TQuibIni22Test, ChosenCompanyComesBackAtTheNextLogin) {
  DemoDatabases demo;
  // User 2 starts with no company, so the value found by the login below can only come from this
  // call.
  EXPECT_EQ(Settings(demo).SettaDittaUtente(2, "ALTRA DITTA"), 1);
  const TUserLogin login = Settings(demo).LoginVeltoUser("LUCIA", "lucia");
  EXPECT_TRUE(login.Valido);
  EXPECT_EQ(login.Ditta, "ALTRA DITTA");
  // The text is stored as it came, quotes included.
  EXPECT_EQ(Settings(demo).SettaDittaUtente(1, "D'ANGELO"), 1);
  EXPECT_EQ(Settings(demo).LoginVeltoUser("MARIO", "mario").Ditta, "D'ANGELO");
}

TEST(TQuibIni22Test, ChoiceForAMissingUserAnswersOneAndChangesNothing) {
  DemoDatabases demo;
  const std::string before = UsersAndCompanies(demo);
  // The answer 1 says that the update ran, not that it found a row.
  EXPECT_EQ(Settings(demo).SettaDittaUtente(99, "ALTRA"), 1);
  EXPECT_EQ(Settings(demo).SettaDittaUtente(100000, "ALTRA"), 1);
  EXPECT_EQ(UsersAndCompanies(demo), before);
  // The same call for an existing user, to show that the unchanged directory above is due to the
  // codes and not to a call that writes nothing.
  EXPECT_EQ(Settings(demo).SettaDittaUtente(1, "SCELTA"), 1);
  EXPECT_EQ(Settings(demo).LoginVeltoUser("mario", "mario").Ditta, "SCELTA");
}

// A desktop program holding the user's row: the choice waits at most the lock
// time-out of the settings, then fails with the conflict and changes nothing.
TEST(TQuibIni22Test, ChoiceOnAHeldRowFailsAfterTheLockTimeOut) {
  DemoDatabases demo;
  // Has to be in the file before SettaDittaUtente is called, since the time-out is taken from
  // there.
  AppendConfig(demo, "AttesaBlocchi=1\r\n");
  Database holder = demo.OpenUserDirectory();
  Transaction held(holder, {Tpb::concurrency, Tpb::nowait});
  held.Start();
  Statement hold(holder, held, "UPDATE UTENTI SET DITTA = 'TENUTA' WHERE CODICE = 1");
  // The uncommitted update keeps the row locked until `held` ends; a commit or rollback before the
  // call below would leave nothing to wait for.
  hold.Execute();
  try {
    Settings(demo).SettaDittaUtente(1, "SCELTA");
    // Reached only if the call returned. FAIL records the failure and leaves the test without
    // throwing, so the handler below does not take it for the conflict.
    FAIL() << "the held row was changed";
  } catch (const DbError& e) {
    // The kind of error is checked, so that another database failure cannot pass for a lock
    // conflict.
    EXPECT_TRUE(e.IsLockConflict()) << e.what();
  }
  // Throws away 'TENUTA', so finding DEMO below shows that the failed choice left nothing behind
  // either.
  held.Rollback();
  EXPECT_EQ(Settings(demo).LoginVeltoUser("mario", "mario").Ditta, "DEMO");
}

// Another transaction changes the user's row and commits while the choice
// waits for it (another terminal's choice, or a desktop program): the choice
// is made again after that commit and stands, instead of failing with "update
// conflicts with concurrent update".
TEST(TQuibIni22Test, ChoiceThatWaitedForAnotherCommitStands) {
  DemoDatabases demo;
  Database holder = demo.OpenUserDirectory();
  // Unlike the test above, this transaction ends in a commit, so the waiting update meets a row
  // that has really changed.
  Transaction held(holder, {Tpb::read_committed, Tpb::rec_version, Tpb::wait});
  held.Start();
  Statement hold(holder, held, "UPDATE UTENTI SET DITTA = 'TENUTA' WHERE CODICE = 1");
  hold.Execute();

  // Both results are written by the thread and read only after join(), so they need no lock.
  std::string errore;
  int risposta = 0;
  std::thread scelta([&] {
    // An exception that leaves a thread's function ends the whole program, so it is carried out as
    // text and checked in the main thread.
    try {
      risposta = Settings(demo).SettaDittaUtente(1, "SCELTA");
    } catch (const std::exception& e) {
      errore = e.what();
    }
  });
  // The choice's update is waiting for the held row.
  Database monitor = demo.OpenUserDirectory();
  bool attende = false;
  // The first round asks at once and later ones sleep 20 ms before asking: at most 1499 pauses,
  // about 30 seconds, plus the time of the queries. The loop stops as soon as the waiting update
  // is seen.
  for (int i = 0; i < 1500 && !attende; ++i) {
    if (i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // MON$STATE 1 marks a statement that is being executed. Excluding 'TENUTA' leaves out the
    // holder's update and also this query, whose own text contains both search words; without it
    // the count would never be 0.
    attende = QueryText(monitor,
                        "SELECT COUNT(*) FROM MON$STATEMENTS WHERE MON$STATE = 1 "
                        "AND MON$SQL_TEXT CONTAINING 'UPDATE UTENTI' AND MON$SQL_TEXT NOT CONTAINING 'TENUTA'") != "0";
  }
  // Done even if the wait was not seen, because the thread may still be blocked on the row and
  // join() would then not return.
  held.Commit();
  // Comes before the ASSERT, which leaves the function on failure: destroying a thread that has
  // not been joined ends the program.
  scelta.join();
  // Without this check the rest could pass with the choice simply made after the commit, and the
  // conflict would not have been tried at all.
  ASSERT_TRUE(attende) << "the choice never waited for the held row";
  EXPECT_EQ(errore, "");
  EXPECT_EQ(risposta, 1);
  EXPECT_EQ(Settings(demo).LoginVeltoUser("mario", "mario").Ditta, "SCELTA");
}

TEST(TQuibIni22Test, ChoiceThatDoesNotFitTheColumnFails) {
  DemoDatabases demo;
  const std::string before = UsersAndCompanies(demo);
  // 65 letters are more than DITTA holds; the text has to be refused, not cut to fit.
  EXPECT_ANY_THROW(Settings(demo).SettaDittaUtente(1, std::string(65, 'D')));
  EXPECT_EQ(UsersAndCompanies(demo), before);
}

// --- Per-user values -------------------------------------------------------

struct ValoreCase {
  std::string name;
  std::string pelk;
  // The section name exactly as asked for, including the "<INATTIVA>" mark where there is one.
  std::string ditta;
  std::string nome;
  std::string expected;
};

void PrintTo(const ValoreCase& c, std::ostream* os) { *os << c.name; }

// Has to stay above kValoreCases, which copies it: objects at this level are initialised in the
// order in which they are written. The doubled backslashes are C++ escapes; the stored path starts
// with two and has single ones after that.
const std::string kPelkDitte = "[DITTA1]\nArchivio=\\\\SRV\\D\\A1\\archivio.fdb\n[DITTA2 <INATTIVA>]\nArchivio=X";

// The two boundary cases count characters, not bytes: "[D]\nPad=" is 8, the filler 1987 and
// "\nM=è\n" 5, which makes 2000; one more filler letter makes 2001. The value asked for stands at
// the very end, so a cut text would lose it.
const ValoreCase kValoreCases[] = {
    {"Found", kPelkDitte, "DITTA1", "Archivio", "\\\\SRV\\D\\A1\\archivio.fdb"},
    {"SectionInOtherCase", kPelkDitte, "ditta1", "Archivio", "\\\\SRV\\D\\A1\\archivio.fdb"},
    {"KeyInOtherCase", kPelkDitte, "DITTA1", "ARCHIVIO", "\\\\SRV\\D\\A1\\archivio.fdb"},
    {"InactiveSectionStillReadable", kPelkDitte, "DITTA2 <INATTIVA>", "Archivio", "X"},
    {"MissingSection", kPelkDitte, "DITTA3", "Archivio", "dflt"},
    {"MissingKey", kPelkDitte, "DITTA1", "MagazzinoCorrente", "dflt"},
    {"EmptyValueIsAValue", "[D]\nMagazzinoCorrente=\n", "D", "MagazzinoCorrente", ""},
    {"CarriageReturnsOnly", "[D]\rMagazzinoCorrente=4\r", "D", "MagazzinoCorrente", "4"},
    {"NotIniText", "MagazzinoCorrente=4\n", "D", "MagazzinoCorrente", "dflt"},
    // Up to 2000 characters the text comes in the row, beyond as the blob.
    {"AccentedText", "[D]\nNome=Qualit\xC3\xA0 \xE2\x80\x93 perch\xC3\xA9\n", "D", "Nome",
     "Qualit\xC3\xA0 \xE2\x80\x93 perch\xC3\xA9"},
    {"TwoThousandCharacters", "[D]\nPad=" + std::string(1987, 'x') + "\nM=\xC3\xA8\n", "D", "M", "\xC3\xA8"},
    {"TwoThousandAndOne", "[D]\nPad=" + std::string(1988, 'x') + "\nM=\xC3\xA8\n", "D", "M", "\xC3\xA8"},
    {"LongerThanTheRow", "[D]\nPad=" + std::string(5000, 'x') + "\nMagazzinoCorrente=9\n", "D",
     "MagazzinoCorrente", "9"},
};

class ValoreVeltoUserTest : public ::testing::TestWithParam<ValoreCase> {};

TEST_P(ValoreVeltoUserTest, ValueOfTheUsersCompanySection) {
  const ValoreCase& c = GetParam();
  DemoDatabases demo;
  SetPelk(demo, c.pelk);
  // The default "dflt" differs from the stored values, so a key with an empty value, which answers
  // "", can be told from a missing key or section.
  EXPECT_EQ(Settings(demo).ValoreVeltoUser(1, c.ditta, c.nome, "dflt"), c.expected);
}

INSTANTIATE_TEST_SUITE_P(All, ValoreVeltoUserTest, ::testing::ValuesIn(kValoreCases),
                         [](const ::testing::TestParamInfo<ValoreCase>& info) { return info.param.name; });

TEST(TQuibIni22Test, ValueOfAMissingUserIsTheDefault) {
  DemoDatabases demo;
  // An unknown user gives the default, like a missing key, and not an error.
  EXPECT_EQ(Settings(demo).ValoreVeltoUser(99, "DEMO", "Archivio", "dflt"), "dflt");
  EXPECT_EQ(Settings(demo).ValoreVeltoUser(2, "DEMO", "MagazzinoCorrente", "dflt"), "2");
}

TEST(TQuibIni22Test, FullFormTakesTheLocationGiven) {
  DemoDatabases demo;
  // The object's own folder does not exist, so the value can only come from the directory file
  // passed in the call.
  TQuibIni22 elsewhere("/nonexistent-folder", kFileParametri);
  EXPECT_EQ(elsewhere.ValoreVeltoUser(demo.UserDirectoryFile(), "", "", "", 1, "DEMO", "Archivio", "dflt"),
            demo.CompanyFile());
}

// --- Parameters-file user --------------------------------------------------

TEST(TQuibIni22Test, ParametersFileUserValues) {
  DemoDatabases demo;
  // "demo" is written in small letters on purpose: the section in PELK is DEMO and has to be found
  // all the same.
  AppendConfig(demo, "Utente=2\r\nDitta=demo\r\n");
  TQuibIni22 settings = Settings(demo);
  EXPECT_EQ(settings.NumeroUtente(), 2);
  // Without a default argument a missing key would answer an empty text.
  EXPECT_EQ(settings.ValoreVeltoUser("MagazzinoCorrente"), "2");
  EXPECT_EQ(settings.ValoreVeltoUser("Mancante", "dflt"), "dflt");
  // This form is given the path of the parameters file and takes user and company from there.
  EXPECT_EQ(settings.ValoreVeltoUserFile(demo.IniFile().string(), "Archivio", "dflt"), demo.CompanyFile());
  EXPECT_EQ(settings.ValoreVeltoUserInt("MagazzinoCorrente", 0), 2);
  EXPECT_EQ(settings.ValoreVeltoUserInt("Mancante", 42), 42);
  // The default covers only a missing key. A value that is present but not a number, here a path,
  // throws.
  EXPECT_THROW(settings.ValoreVeltoUserInt("Archivio", 0), std::invalid_argument);
}

TEST(TQuibIni22Test, ParametersFileUserDefaultsToCodeZeroAndQueryEsterno) {
  DemoDatabases demo;
  {
    Database users = demo.OpenUserDirectory();
    // The section name has to match the company assumed when the file has no "Ditta".
    // ASCII_CHAR(10) supplies the line end, because an SQL text literal knows no "\n".
    Exec(users,
         "INSERT INTO UTENTI (CODICE, NOMEUTENTE, PELK) VALUES "
         "(0, 'query_esterno', '[query_esterno]' || ASCII_CHAR(10) || 'Archivio=A0')");
  }
  EXPECT_EQ(Settings(demo).NumeroUtente(), 0);
  EXPECT_EQ(Settings(demo).ValoreVeltoUser("Archivio"), "A0");
}

TEST(TQuibIni22Test, ParametersFileUserCodeThatIsNoNumberFails) {
  DemoDatabases demo;
  AppendConfig(demo, "Utente=1 OR 1=1\r\n");
  // The number falls back to 0, while the lookup below refuses the same text. Since 0 is also the
  // answer when no code is set, it does not show whether the file's value was usable.
  EXPECT_EQ(Settings(demo).NumeroUtente(), 0);
  EXPECT_ANY_THROW(Settings(demo).ValoreVeltoUser("Archivio"));
}

TEST(TQuibIni22Test, SettaValoreVeltoUserWritesTheKeyIntoTheUsersPelk) {
  DemoDatabases demo;
  AppendConfig(demo, "Utente=2\r\nDitta=DEMO\r\n");
  Settings(demo).SettaValoreVeltoUser("MagazzinoCorrente", "7");
  // The apostrophe comes back unchanged here, unlike in SettaValoreTabX, which replaces it.
  Settings(demo).SettaValoreVeltoUser("Nuovo", "it's new");
  EXPECT_EQ(Settings(demo).ValoreVeltoUser("MagazzinoCorrente"), "7");
  EXPECT_EQ(Settings(demo).ValoreVeltoUser("Nuovo"), "it's new");
  // The other sections and the other user stay.
  EXPECT_EQ(Settings(demo).ValoreVeltoUser(2, "STORICO <INATTIVA>", "MagazzinoCorrente", ""), "2");
  EXPECT_EQ(Settings(demo).ValoreVeltoUser(1, "DEMO", "MagazzinoCorrente", ""), "1");
  // Writing the key must neither add a second DEMO section nor lose the mark on the inactive one;
  // either would change this list.
  EXPECT_EQ(Settings(demo).ElencoDitteUtente(2), std::vector<std::string>{"DEMO"});
}

TEST(TQuibIni22Test, ConfigValuesAndReader) {
  DemoDatabases demo;
  AppendConfig(demo, "Utente=abc\r\n");
  TQuibIni22 settings = Settings(demo);
  // The value comes from the demo's own file, and the key is found in any letter case, as the next
  // check shows.
  EXPECT_EQ(settings.ValoreConfigIni("Porta", "0"), "8080");
  EXPECT_EQ(settings.ValoreConfigIni("porta", "0"), "8080");
  EXPECT_EQ(settings.ValoreConfigIni("Assente", "dflt"), "dflt");
  EXPECT_EQ(settings.NumeroUtente(), 0);
  // The caller owns the reader that is returned.
  std::unique_ptr<IniFile> ini = settings.getFileParametriIni();
  // An ASSERT, because the next line dereferences the pointer.
  ASSERT_NE(ini, nullptr);
  EXPECT_EQ(ini->ReadString("CONFIG", "PercorsoDatabase"), demo.UserDirectoryFile());
}

TEST(TQuibIni22Test, DatabaseVeltoUserStaysWithTheSettingsObject) {
  DemoDatabases demo;
  TQuibIni22 settings = Settings(demo);
  // A plain pointer to a connection owned by `settings`: it must not be deleted, nor used after
  // that object is gone.
  Database* db = settings.DatabaseVeltoUser();
  ASSERT_NE(db, nullptr);
  ASSERT_TRUE(db->Connected());
  EXPECT_EQ(QueryText(*db, "SELECT NOMEUTENTE FROM UTENTI WHERE CODICE = 2"), "LUCIA");
  // A second call gives the same connection, still open, so a pointer kept from the first call
  // stays valid.
  EXPECT_EQ(settings.DatabaseVeltoUser(), db);
  EXPECT_TRUE(db->Connected());
}

// --- Set-up of the directory -----------------------------------------------

TEST(TQuibIni22Test, InizializzaQueryCreatesTheDirectoryTableAndTheParametersFileUser) {
  // Declared before the settings object so that it is already collecting when the creation notice
  // is sent.
  test::ScopedOperatorDesk desk;
  test::TestDatabaseFolder folder;
  const std::string directory = folder.File("USER.FDB");
  // Carries the default file name, because the settings below are built from the folder alone.
  // There is no "Ditta", so the company becomes query_esterno.
  std::ofstream(folder.Path() / "parametriquery.ini", std::ios::binary)
      << "[CONFIG]\r\nPercorsoDatabase=" << directory << "\r\nUtente=5\r\n";
  TQuibIni22 settings(folder.Path().string());

  // One call creates the database file, the table UTENTI and user 5, whose Archivio is the path
  // passed here.
  settings.InizializzaQuery("/dati/archivio.fdb");
  // No directory file was there: it was created empty, then given UTENTI.
  EXPECT_EQ(desk->Notices(), std::vector<std::string>{"Effettuata creazione data base"});
  EXPECT_EQ(settings.ValoreVeltoUser("Archivio"), "/dati/archivio.fdb");
  EXPECT_EQ(settings.ElencoDitteUtente(5), std::vector<std::string>{"query_esterno"});
  // Its user row is left alone once there.
  settings.InizializzaQuery("/altrove/archivio.fdb");
  // The second call's path is ignored once the row exists, so calling the set-up again does not
  // overwrite a configured archive.
  EXPECT_EQ(settings.ValoreVeltoUser("Archivio"), "/dati/archivio.fdb");

  Database users = folder.Open("USER.FDB");
  EXPECT_EQ(QueryText(users, "SELECT NOMEUTENTE || '/' || DITTA FROM UTENTI WHERE CODICE = 5"),
            "query_esterno/query_esterno");
  // The section and the key are separated by "\n\r"; as either character ends a line, the reader
  // only meets an empty line between them.
  EXPECT_EQ(QueryText(users, "SELECT PELK FROM UTENTI WHERE CODICE = 5"),
            "[query_esterno]\n\rArchivio=/dati/archivio.fdb");
  // Still one row after two calls.
  EXPECT_EQ(QueryText(users, "SELECT COUNT(*) FROM UTENTI"), "1");
}

TEST(TQuibIni22Test, InizializzaTriesTheDirectoryOrTellsTheOperatorOfAMissingFile) {
  DemoDatabases demo;
  test::ScopedOperatorDesk desk;
  TQuibIni22 settings = Settings(demo);
  // The file is there and the directory can be attached, so the operator is told nothing.
  settings.Inizializza(kFileParametri);
  EXPECT_TRUE(desk->Notices().empty());
  // A missing file leads to a notice, not an exception. The list below has just this one entry.
  settings.Inizializza("mancante.ini");
  EXPECT_EQ(desk->Notices(), std::vector<std::string>{"File mancante mancante.ini"});
}

// --- TABX of the parameters-file user's archive ----------------------------

TEST(TQuibIni22Test, SettaValoreTabXInsertsThenUpdates) {
  DemoDatabases demo;
  // The TABX functions work on the archive named in this user's DEMO section, which is the demo's
  // company database, so both lines are needed.
  AppendConfig(demo, "Utente=1\r\nDitta=DEMO\r\n");
  // Asking for a generator's value also uses it up, so the first insert below takes the number
  // after this one.
  const std::string generatorBefore = Settings(demo).ValoreGeneratore("CODICETABXCOUNTER");

  EXPECT_TRUE(Settings(demo).SettaValoreTabX("ProvaTerminale", "l'uno", 0));
  // The apostrophe is stored as the acute accent U+00B4, the bytes C2 B4 in UTF-8, so the text
  // does not come back exactly as it was given.
  EXPECT_EQ(Settings(demo).ValoreTabX("ProvaTerminale", 0), "l\xC2\xB4uno");
  // Same name and same user, so the existing row is updated and no new key is taken.
  EXPECT_TRUE(Settings(demo).SettaValoreTabX("ProvaTerminale", "due", 0));
  EXPECT_EQ(Settings(demo).ValoreTabX("ProvaTerminale", 0), "due");

  // A value of user 3 is a row of its own, and a later global write leaves it.
  EXPECT_TRUE(Settings(demo).SettaValoreTabX("ProvaTerminale", "tre", 3));
  EXPECT_TRUE(Settings(demo).SettaValoreTabX("ProvaTerminale", "quattro", 0));
  EXPECT_EQ(Settings(demo).ValoreTabX("ProvaTerminale", 3), "tre");
  EXPECT_EQ(Settings(demo).ValoreTabX("ProvaTerminale", 0), "quattro");
  // User 4 has no row and gets an empty text, not the global "quattro": there is no fallback from
  // a user to the global value.
  EXPECT_EQ(Settings(demo).ValoreTabX("ProvaTerminale", 4), "");

  Database company = demo.OpenCompany();
  // User 0 is stored as NULL in UTENTE, shown here as -1. Two rows after four writes show that two
  // of them were updates.
  EXPECT_EQ(QueryText(company,
                      "SELECT LIST(COALESCE(UTENTE, -1) || '=' || TESTO, ',') FROM "
                      "(SELECT UTENTE, TESTO FROM TABX WHERE NOME = 'ProvaTerminale' ORDER BY CODICE)"),
            "-1=quattro,3=tre");
  // Each insert took the next key of the generator.
  const long long first = std::stoll(generatorBefore);
  EXPECT_EQ(QueryText(company, "SELECT LIST(CODICE, ',') FROM "
                               "(SELECT CODICE FROM TABX WHERE NOME = 'ProvaTerminale' ORDER BY CODICE)"),
            std::to_string(first + 1) + "," + std::to_string(first + 2));
  // If the first reading was 40, the two inserts took 41 and 42 and this one gives 43. A key used
  // by one of the updates would make it larger.
  EXPECT_EQ(Settings(demo).ValoreGeneratore("CODICETABXCOUNTER"), std::to_string(first + 3));
}

TEST(TQuibIni22Test, SettaValoreTabXWithAnEmptyValueInsertsNull) {
  DemoDatabases demo;
  AppendConfig(demo, "Utente=1\r\nDitta=DEMO\r\n");
  EXPECT_TRUE(Settings(demo).SettaValoreTabX("ProvaVuota", "", 0));
  Database company = demo.OpenCompany();
  // Counts the row itself, so an insert of NULL can be told from no insert at all.
  EXPECT_EQ(QueryText(company, "SELECT COUNT(*) FROM TABX WHERE NOME = 'ProvaVuota' AND TESTO IS NULL"), "1");
}

TEST(TQuibIni22Test, WithoutAnArchiveTabXAnswersEmptyAndWritesNothing) {
  DemoDatabases demo;  // the parameters-file user (code 0) does not exist
  EXPECT_EQ(Settings(demo).ValoreTabX("Decimali", 0), "");
  // True again although there is no archive to write to; the count at the end shows that no row
  // was stored.
  EXPECT_TRUE(Settings(demo).SettaValoreTabX("ProvaTerminale", "x", 0));
  EXPECT_EQ(Settings(demo).ValoreGeneratore("CODICETABXCOUNTER"), "");
  Database company = demo.OpenCompany();
  EXPECT_EQ(QueryText(company, "SELECT COUNT(*) FROM TABX WHERE NOME = 'ProvaTerminale'"), "0");
}

TEST(TQuibIni22Test, ValoreGeneratoreGivesConsecutiveValues) {
  DemoDatabases demo;
  AppendConfig(demo, "Utente=2\r\nDitta=DEMO\r\n");
  const long long first = std::stoll(Settings(demo).ValoreGeneratore("IDMOVMAGCOUNTER"));
  // Asked through a new settings object, so the count is kept in the database and not in the
  // object.
  EXPECT_EQ(Settings(demo).ValoreGeneratore("IDMOVMAGCOUNTER"), std::to_string(first + 1));
}

}  // namespace
}  // namespace corvan
