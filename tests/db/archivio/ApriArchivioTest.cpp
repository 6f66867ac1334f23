#include "db/archivio/ApriArchivio.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/IniFile.h"
#include "db/Database.h"
#include "db/DbError.h"
#include "db/archivio/PercorsiArchivio.h"
#include "db/archivio/TentativiConnessione.h"
#include "support/DemoDatabases.h"
#include "support/ScriptedOperatorDesk.h"
#include "support/TestDatabaseFolder.h"

namespace corvan {
namespace {

namespace fs = std::filesystem;
using test::ScopedOperatorDesk;
using test::ScriptedOperatorDesk;
using test::TestDatabaseFolder;

const std::string kCreazione = "Effettuata creazione data base";
const std::string kNonRiuscita = "Apertura / creazione del database non riuscita!";
const std::string kDatiIniMancante = "Non trovato dati.ini";
const std::string kPercorsoImpossibile =
    "Errore: nonostante le configurazioni, il particolare percorso di rete sta rendendo impossibile "
    "l'attivazione del database";
const std::string kCondivisioneConNome =
    "Attenzione: il disco con gli archivi è stato condiviso in rete con un nome - DATI - e non con la lettera "
    "che lo identifica. Si consiglia di correggere la condivisione oppure di correggere manualmente la sezione "
    "Percorso Nel Server nel file Dati.ini accanto al database";
const std::string kEtichetta =
    "Inserire il nome del computer e la lettera della sua\r\n"
    "unità disco dove risulta ospitato (o sarà ospitato) il database";

// A network folder's "dati.ini" (\\SRV\D\...\dati.ini) is, on this system, a
// file of that literal name in the working folder: each test works in its own.
class ScopedWorkingFolder {
 public:
  explicit ScopedWorkingFolder(const fs::path& folder) : previous_(fs::current_path()) { fs::current_path(folder); }
  ~ScopedWorkingFolder() { fs::current_path(previous_); }

 private:
  fs::path previous_;
};

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size()) {
    text.replace(pos, from.size(), to);
  }
  return text;
}

enum class Existing { None, Database, NotADatabase };

struct ArchivioCase {
  std::string name;
  std::string folder;  // "{T}" stands for the test's own folder
  std::string fileName;
  std::optional<std::string> datiIni;
  Existing existing;
  std::vector<std::optional<OperatorDesk::ServerAndDisk>> answers;
  std::vector<std::string> attempts;  // attachments tried, in order ("{T}" as above)
  bool result;
  std::vector<std::string> notices;
  int prompts;
};

void PrintTo(const ArchivioCase& c, std::ostream* os) { *os << c.name; }

const std::string kRete = R"(\\SRV\D\Archivi\Ditta1\)";
const std::string kReteDati = R"(\\SRV\DATI\Ditta1\)";

const ArchivioCase kArchivioCases[] = {
    {"NetworkFolderWithOnlyNomeServer", kRete, "archivio.fdb", "[CONFIG]\r\nNome Server=SRV\r\n", Existing::None, {},
     // The operator is not asked: dati.ini names the server, tried in front of the path.
     {R"(SRV:D:\Archivi\Ditta1\archivio.fdb)", R"(SRV:SRV:D:\Archivi\Ditta1\archivio.fdb)"}, false, {}, 0},
    {"NomeServerAndAliasFirst", kRete, "archivio.fdb", "[CONFIG]\nNome Server=SRV\nAlias=ARCH\n", Existing::None, {},
     {"SRV:ARCH", R"(SRV:D:\Archivi\Ditta1\archivio.fdb)", R"(SRV:SRV:D:\Archivi\Ditta1\archivio.fdb)"}, false, {},
     0},
    {"AliasWithoutServerIgnored", kRete, "archivio.fdb", "[CONFIG]\nAlias=ARCH\nNome Server=\n", Existing::None,
     {std::nullopt}, {R"(SRV:D:\Archivi\Ditta1\archivio.fdb)"}, false, {kDatiIniMancante, kNonRiuscita}, 1},
    {"PercorsoDatabase", kRete, "archivio.fdb", "[CONFIG]\nNome Server=SRV\nPercorsoDatabase=D:\\Archivi\\Ditta1\n",
     Existing::None, {}, {R"(\\SRV\D:\Archivi\Ditta1\archivio.fdb)"}, false, {}, 0},
    {"PercorsoDatabaseEndingWithDelimiter", kRete, "x.fdb",
     "[CONFIG]\nNome Server=SRV\nPercorsoDatabase=D:\\Archivi\\\n", Existing::None, {},
     {R"(\\SRV\D:\Archivi\x.fdb)"}, false, {}, 0},
    {"AliasThenPercorsoDatabase", kRete, "archivio.fdb",
     "[CONFIG]\nNome Server=SRV\nAlias=ARCH\nPercorsoDatabase=D:\\A\n", Existing::None, {},
     {"SRV:ARCH", R"(\\SRV\D:\A\archivio.fdb)"}, false, {}, 0},
    {"NamedShareWithoutPercorsoNelServer", kReteDati, "archivio.fdb", std::nullopt, Existing::None, {}, {}, false,
     {kCondivisioneConNome}, 0},
    {"NamedShareWithPercorsoNelServer", kReteDati, "archivio.fdb",
     "[CONFIG]\nPercorso Nel Server=E:\\Dati\\Ditta1\\\n", Existing::None, {},
     {R"(SRV:E:\Dati\Ditta1\archivio.fdb)"}, false, {kPercorsoImpossibile}, 0},
    {"LocalPathWithoutDatabaseIsCreated", "{T}/ditta/", "archivio.fdb", std::nullopt, Existing::None, {},
     {"{T}/ditta/archivio.fdb"}, true, {kCreazione}, 0},
    {"EmptyFileNameIsArchivioFdb", "{T}/ditta/", "", std::nullopt, Existing::None, {}, {"{T}/ditta/archivio.fdb"},
     true, {kCreazione}, 0},
    {"LocalExistingDatabase", "{T}/ditta/", "archivio.fdb", std::nullopt, Existing::Database, {},
     {"{T}/ditta/archivio.fdb"}, true, {}, 0},
    {"DatiIniNotIniText", "{T}/ditta/", "archivio.fdb", std::string("MZ\x90\0\x03\0\0\0\xff\xff\0\0", 12),
     Existing::None, {}, {"{T}/ditta/archivio.fdb"}, true, {kCreazione}, 0},
    {"LocalNotADatabasePromptCancelled", "{T}/ditta/", "archivio.fdb", std::nullopt, Existing::NotADatabase,
     {std::nullopt}, {"{T}/ditta/archivio.fdb"}, false, {kDatiIniMancante, kNonRiuscita}, 1},
    {"LocalNotADatabasePromptAnswered", "{T}/ditta/", "archivio.fdb", std::nullopt, Existing::NotADatabase,
     {OperatorDesk::ServerAndDisk{"SRVX", "E"}},
     // The server goes in front; the path's first character becomes the letter.
     {"{T}/ditta/archivio.fdb", "SRVX:E{t}/ditta/archivio.fdb"}, false, {kDatiIniMancante}, 1},
    {"LocalNotADatabaseServerFromDatiIni", "{T}/ditta/", "archivio.fdb",
     "[CONFIG]\nNome Server=SRVY\nLettera Disco Server=F\n", Existing::NotADatabase, {},
     {"{T}/ditta/archivio.fdb", "SRVY:F{t}/ditta/archivio.fdb"}, false, {}, 0},
};

class ApriArchivioTest : public ::testing::TestWithParam<ArchivioCase> {};

TEST_P(ApriArchivioTest, AttemptsNoticesAndResult) {
  const ArchivioCase& c = GetParam();
  TestDatabaseFolder temp;
  ScopedWorkingFolder working(temp.Path());
  const std::string t = temp.Path().string();
  auto expand = [&](const std::string& text) { return Replace(Replace(text, "{T}", t), "{t}", t.substr(1)); };

  const std::string folder = expand(c.folder);
  if (folder.rfind('/', 0) == 0) fs::create_directories(folder);
  if (c.datiIni) std::ofstream(percorsi::DatiIni(folder), std::ios::binary) << *c.datiIni;
  const std::string target = folder + (c.fileName.empty() ? "archivio.fdb" : c.fileName);
  if (c.existing == Existing::Database) {
    Database made(target);
    made.SetCredentials(TestDatabaseFolder::kUser, TestDatabaseFolder::kPassword);
    made.Create();
  } else if (c.existing == Existing::NotADatabase) {
    std::ofstream(target) << "not a database";
  }

  ScopedOperatorDesk desk;
  for (const auto& answer : c.answers) desk->Answer(answer);
  std::vector<std::string> expectedAttempts;
  for (const std::string& a : c.attempts) expectedAttempts.push_back(expand(a));

  Database db;
  bool result;
  std::vector<std::string> attempts;
  {
    RegistroTentativi registro;
    result = ApriArchivio(db, folder, c.fileName);
    attempts = registro.Connessioni();
  }
  EXPECT_EQ(attempts, expectedAttempts);
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(db.Connected(), c.result);
  EXPECT_EQ(desk->Notices(), c.notices);
  EXPECT_EQ(desk->Prompts(), c.prompts);
  if (c.result) {
    EXPECT_EQ(db.ConnectionString(), target);
    EXPECT_TRUE(fs::exists(target));
  }
  db.Detach();
  // Nothing but what the test made is left in the working folder.
  for (const fs::directory_entry& entry : fs::directory_iterator(temp.Path())) {
    std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "ditta" || name == percorsi::DatiIni(folder)) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(All, ApriArchivioTest, ::testing::ValuesIn(kArchivioCases),
                         [](const ::testing::TestParamInfo<ArchivioCase>& info) { return info.param.name; });

struct PromptCase {
  std::string name;
  std::optional<OperatorDesk::ServerAndDisk> answer;
  std::optional<std::string> nomeServer;  // in dati.ini afterwards; nullopt: no dati.ini
  std::optional<std::string> lettera;     // in dati.ini afterwards
  std::vector<std::string> notices;
};

void PrintTo(const PromptCase& c, std::ostream* os) { *os << c.name; }

const PromptCase kPromptCases[] = {
    {"OkWithLetter", OperatorDesk::ServerAndDisk{"SRVX", "E"}, "SRVX", "E", {kDatiIniMancante}},
    {"OkWithoutLetter", OperatorDesk::ServerAndDisk{"SRVX", ""}, "SRVX", std::nullopt, {kDatiIniMancante}},
    {"OkWithEmptyServer", OperatorDesk::ServerAndDisk{"", "E"}, "", "E", {kDatiIniMancante, kNonRiuscita}},
    {"Cancel", std::nullopt, std::nullopt, std::nullopt, {kDatiIniMancante, kNonRiuscita}},
};

class ApriArchivioPromptTest : public ::testing::TestWithParam<PromptCase> {};

// The prompt is asked after the notice, with its title and label; OK writes the
// answer into the folder's dati.ini, Cancel writes nothing.
TEST_P(ApriArchivioPromptTest, WritesDatiIniOnlyAfterOk) {
  const PromptCase& c = GetParam();
  TestDatabaseFolder temp;
  const std::string folder = (temp.Path() / "ditta").string() + "/";
  fs::create_directories(folder);
  std::ofstream(folder + "archivio.fdb") << "not a database";
  ScopedOperatorDesk desk;
  desk->Answer(c.answer);

  Database db;
  EXPECT_FALSE(ApriArchivio(db, folder, "archivio.fdb"));

  std::vector<ScriptedOperatorDesk::Event> events = desk->Events();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0].kind, ScriptedOperatorDesk::Event::Kind::Notice);
  EXPECT_EQ(events[0].text, kDatiIniMancante);
  EXPECT_EQ(events[1].kind, ScriptedOperatorDesk::Event::Kind::Prompt);
  EXPECT_EQ(events[1].text, kDatiIniMancante);
  EXPECT_EQ(events[1].label, kEtichetta);
  EXPECT_EQ(desk->Notices(), c.notices);

  const fs::path datiIni = folder + "dati.ini";
  ASSERT_EQ(fs::exists(datiIni), c.nomeServer.has_value());
  if (c.nomeServer) {
    IniFile ini = IniFile::FromFile(datiIni);
    EXPECT_EQ(ini.Get("CONFIG", "Nome Server"), c.nomeServer);
    EXPECT_EQ(ini.Get("CONFIG", "Lettera Disco Server"), c.lettera);
  }
}

INSTANTIATE_TEST_SUITE_P(All, ApriArchivioPromptTest, ::testing::ValuesIn(kPromptCases),
                         [](const ::testing::TestParamInfo<PromptCase>& info) { return info.param.name; });

// A later opening finds the answer in dati.ini and asks nobody; the keys
// already there are kept.
TEST(ChiediServerEDiscoTest, AnswerIsSavedBesideTheOtherKeysAndReadNextTime) {
  TestDatabaseFolder temp;
  const std::string folder = temp.Path().string() + "/";
  std::ofstream(folder + "dati.ini") << "[CONFIG]\nAlias=\nPercorso Nel Server=E:\\X\\\n[ALTRO]\nChiave=1\n";
  ScopedOperatorDesk desk;
  desk->Answer(OperatorDesk::ServerAndDisk{"SRVZ", "G"});

  EXPECT_EQ(ChiediServerEDisco(folder), std::make_pair(std::string("SRVZ"), std::string("G")));
  EXPECT_EQ(ChiediServerEDisco(folder), std::make_pair(std::string("SRVZ"), std::string("G")));
  EXPECT_EQ(desk->Prompts(), 1);
  IniFile ini = IniFile::FromFile(folder + "dati.ini");
  EXPECT_EQ(ini.ReadString("CONFIG", "Percorso Nel Server"), "E:\\X\\");
  EXPECT_EQ(ini.ReadString("ALTRO", "Chiave"), "1");
}

// The management system's own file keeps its comments, the lines before the
// first section and its repeated keys: only the two keys change.
TEST(ChiediServerEDiscoTest, AnswerChangesOnlyTheTwoKeys) {
  TestDatabaseFolder temp;
  const std::string folder = temp.Path().string() + "/";
  std::ofstream(folder + "dati.ini", std::ios::binary)
      << "versione=3\r\n; configurazione archivi\r\n[CONFIG]\r\nNome Server=\r\nAlias=\r\nAlias=VECCHIO\r\n";
  ScopedOperatorDesk desk;
  desk->Answer(OperatorDesk::ServerAndDisk{"SRVZ", "G"});
  EXPECT_EQ(ChiediServerEDisco(folder), std::make_pair(std::string("SRVZ"), std::string("G")));
  std::ifstream in(folder + "dati.ini", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text,
            "versione=3\r\n; configurazione archivi\r\n[CONFIG]\r\nNome Server=SRVZ\r\nAlias=\r\nAlias=VECCHIO\r\n"
            "Lettera Disco Server=G\r\n");
}

TEST(ChiediServerEDiscoTest, CancelGivesBothEmptyEvenWithALetterInDatiIni) {
  TestDatabaseFolder temp;
  const std::string folder = temp.Path().string() + "/";
  std::ofstream(folder + "dati.ini") << "[CONFIG]\nLettera Disco Server=D\n";
  ScopedOperatorDesk desk;
  EXPECT_EQ(ChiediServerEDisco(folder), std::make_pair(std::string(), std::string()));
  EXPECT_EQ(IniFile::FromFile(folder + "dati.ini").ReadString("CONFIG", "Lettera Disco Server"), "D");
}

TEST(ConnettiOCreaDatabaseTest, AttachesAnExistingDatabaseWithoutNotice) {
  TestDatabaseFolder temp;
  temp.Create("a.fdb");
  ScopedOperatorDesk desk;
  Database db;
  EXPECT_TRUE(ConnettiOCreaDatabase(db, temp.File("a.fdb")));
  EXPECT_TRUE(db.Connected());
  // Called again on an attached database: detached first, then attached again.
  EXPECT_TRUE(ConnettiOCreaDatabase(db, temp.File("a.fdb")));
  EXPECT_TRUE(desk->Notices().empty());
  EXPECT_EQ(db.Param("user_name"), "SYSDBA");
}

TEST(ConnettiOCreaDatabaseTest, CreatesWithDialect3AndPageSize4096) {
  TestDatabaseFolder temp;
  ScopedOperatorDesk desk;
  Database db;
  ASSERT_TRUE(ConnettiOCreaDatabase(db, temp.File("nuovo.fdb"), {}, {}, "SYSDBA", "altra"));
  EXPECT_EQ(desk->Notices(), std::vector<std::string>{kCreazione});
  EXPECT_EQ(db.Param("password"), "altra");
  EXPECT_EQ(test::QueryText(db, "SELECT MON$SQL_DIALECT FROM MON$DATABASE"), "3");
  EXPECT_EQ(test::QueryText(db, "SELECT MON$PAGE_SIZE FROM MON$DATABASE"), "4096");
}

TEST(ConnettiOCreaDatabaseTest, FailedCreationAnswersFalseAndShowsNothing) {
  TestDatabaseFolder temp;
  ScopedOperatorDesk desk;
  Database db;
  EXPECT_FALSE(ConnettiOCreaDatabase(db, temp.File("manca/nuovo.fdb")));
  EXPECT_FALSE(db.Connected());
  EXPECT_TRUE(desk->Events().empty());
}

TEST(ConnettiDaFileTest, LocalFileWithoutDatiIni) {
  TestDatabaseFolder temp;
  temp.Create("USER.FDB");
  Database db;
  ConnettiDaFile(db, temp.File("USER.FDB"));
  EXPECT_TRUE(db.Connected());
  EXPECT_EQ(db.ConnectionString(), temp.File("USER.FDB"));
  EXPECT_EQ(db.Param("user_name"), "SYSDBA");
}

TEST(ConnettiDaFileTest, DatiIniWithOnlyNomeServerIsIncomplete) {
  TestDatabaseFolder temp;
  temp.Create("USER.FDB");
  std::ofstream(temp.Path() / "dati.ini") << "[CONFIG]\nNome Server=SRV\n";
  Database db;
  try {
    ConnettiDaFile(db, temp.File("USER.FDB"));
    FAIL() << "no error";
  } catch (const DbLocationError& e) {
    EXPECT_NE(std::string(e.what()).find("Riferimenti file .ini incompleti"), std::string::npos);
  }
  EXPECT_FALSE(db.Connected());
}

TEST(ConnettiDaFileTest, MissingFileRaisesFirebirdsErrorAndCreatesNothing) {
  TestDatabaseFolder temp;
  ScopedOperatorDesk desk;
  Database db;
  try {
    ConnettiDaFile(db, temp.File("MANCA.FDB"));
    FAIL() << "no error";
  } catch (const DbError& e) {
    EXPECT_NE(e.Code(), 0) << e.what();
  }
  EXPECT_FALSE(fs::exists(temp.File("MANCA.FDB")));
  EXPECT_TRUE(desk->Events().empty());
}

}  // namespace
}  // namespace corvan
