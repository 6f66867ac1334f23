/*
 * Checks the three outcomes of opening a company's archive: an attached database, a null pointer
 * when no archive path can be worked out, and an unattached database when there is a path that
 * does not open. Each test takes fresh demo databases and, where needed, edits the user's PELK
 * text or removes the parameters file before the call.
 */
#include "utenti/ApriDatabaseDitta.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "support/DemoDatabases.h"
#include "support/ScriptedOperatorDesk.h"

namespace corvan {
namespace {

using test::DemoDatabases;
using test::Exec;
using test::QueryText;

TEST(ApriDatabaseDittaTest, AttachesTheArchiveOfTheUsersCompany) {
  DemoDatabases demo;
  test::ScopedOperatorDesk desk;
  std::unique_ptr<Database> db = ApriDatabaseDitta(1, "demo");  // section names ignore letter case
  ASSERT_NE(db, nullptr);
  ASSERT_TRUE(db->Connected());
  EXPECT_EQ(QueryText(*db, "SELECT COUNT(*) FROM ANAMAG WHERE CODICE = 'ART001'"), "1");
  EXPECT_TRUE(desk->Notices().empty());
}

struct SenzaArchivioCase {
  std::string name;
  std::int32_t utente;
  std::string ditta;
};

// gtest finds this by the argument's namespace and prints the case name instead of the raw bytes
// of the struct.
void PrintTo(const SenzaArchivioCase& c, std::ostream* os) { *os << c.name; }

const SenzaArchivioCase kSenzaArchivioCases[] = {
    {"UnknownCompany", 1, "ALTRA"},
    {"UnknownUser", 99, "DEMO"},
    {"EmptyCompany", 1, ""},
    {"EmptyArchivio", 2, "VUOTA"},
};

class ApriDatabaseDittaSenzaArchivioTest : public ::testing::TestWithParam<SenzaArchivioCase> {};

TEST_P(ApriDatabaseDittaSenzaArchivioTest, AnswersNone) {
  const SenzaArchivioCase& c = GetParam();
  DemoDatabases demo;
  {
    Database users = demo.OpenUserDirectory();
    // Appends a VUOTA section whose Archivio is blank. The change is made for each case, but only
    // EmptyArchivio asks for that section.
    Exec(users, "UPDATE UTENTI SET PELK = PELK || '[VUOTA]' || ASCII_CHAR(10) || 'Archivio=' WHERE CODICE = 2");
  }
  EXPECT_EQ(ApriDatabaseDitta(c.utente, c.ditta), nullptr);
}

INSTANTIATE_TEST_SUITE_P(All, ApriDatabaseDittaSenzaArchivioTest, ::testing::ValuesIn(kSenzaArchivioCases),
                         [](const ::testing::TestParamInfo<SenzaArchivioCase>& info) { return info.param.name; });

TEST(ApriDatabaseDittaTest, MissingParametersFileAnswersNone) {
  DemoDatabases demo;
  std::filesystem::remove(demo.IniFile());
  EXPECT_EQ(ApriDatabaseDitta(1, "DEMO"), nullptr);
}

TEST(ApriDatabaseDittaTest, AnArchiveThatCannotBeReachedGivesAnUnattachedDatabase) {
  DemoDatabases demo;
  test::ScopedOperatorDesk desk;  // cancels the prompt for the server
  {
    Database users = demo.OpenUserDirectory();
    // Replaces the whole text, so PERSA is the user's one section. Its path is filled in, unlike
    // VUOTA's, so the result is an object that is not connected rather than null.
    Exec(users,
         "UPDATE UTENTI SET PELK = '[PERSA]' || ASCII_CHAR(10) || "
         "'Archivio=/nonexistent-folder/archivio.fdb' WHERE CODICE = 1");
  }
  std::unique_ptr<Database> db = ApriDatabaseDitta(1, "PERSA");
  ASSERT_NE(db, nullptr);
  EXPECT_FALSE(db->Connected());
  EXPECT_FALSE(desk->Notices().empty());
}

}  // namespace
}  // namespace corvan
