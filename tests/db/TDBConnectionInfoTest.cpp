#include "db/TDBConnectionInfo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "db/ApriArchivio.h"
#include "db/PercorsiArchivio.h"
#include "support/ScriptedOperatorDesk.h"
#include "support/TestDatabaseFolder.h"

namespace corvan {
namespace {

struct IBFileNameCase {
  std::string name;
  // Rows fill this with designated initializers, which C++ accepts only in the order the members
  // are declared, so reordering the members of TDBConnectionInfo stops the tables from compiling.
  TDBConnectionInfo info;  // FileName, NomeServer, LetteraDiscoServer, PercorsoDatabase, Alias
  // Left empty in the rows that must throw, where no string is compared.
  std::string expected;
};

// gtest finds PrintTo through the namespace of its argument, so it has to stay beside the struct;
// without it a failing row is printed as raw bytes.
void PrintTo(const IBFileNameCase& c, std::ostream* os) { *os << c.name; }

const IBFileNameCase kIBFileNameCases[] = {
    {"ServerAndAlias", {"", "SRV", "", "", "ARCH"}, "SRV:ARCH"},
    {"AliasWinsOverPaths", {R"(D:\Dati\USER.FDB)", "SRV", "D", R"(D:\Altro\)", "ARCH"}, "SRV:ARCH"},
    {"ServerWithPortAndAlias", {"", "localhost/3051", "", "", "corvantest"}, "localhost/3051:corvantest"},
    {"LocalFileNoServer", {R"(C:\Dati\USER.FDB)", "", "", "", ""}, R"(C:\Dati\USER.FDB)"},
    {"LinuxFileNoServer", {"/srv/dati/USER.FDB", "", "", "", ""}, "/srv/dati/USER.FDB"},
    {"AliasWithoutServerIgnored", {R"(C:\Dati\USER.FDB)", "", "", "", "ARCH"}, R"(C:\Dati\USER.FDB)"},
    {"NetworkFileNoServer", {R"(\\SRV\D\Dati\USER.FDB)", "", "", "", ""}, R"(\\SRV\D:\Dati\USER.FDB)"},
    {"NetworkShareWithColon", {R"(\\SRV\D:\Dati\USER.FDB)", "", "", "", ""}, R"(\\SRV\D:\Dati\USER.FDB)"},
    {"NetworkFileDeeper", {R"(\\SRV\D\A\B\X.FDB)", "", "", "", ""}, R"(\\SRV\D:\A\B\X.FDB)"},
    {"NetworkFileInShareRoot", {R"(\\SRV\D\X.FDB)", "", "", "", ""}, R"(\\SRV\D:\X.FDB)"},
    {"PercorsoNoServer", {R"(C:\Locale\X.FDB)", "", "", R"(D:\Dati\ARCH.FDB)", ""}, R"(D:\Dati\ARCH.FDB)"},
    {"PercorsoNetworkNoServer", {"", "", "", R"(\\SRV\E\Dati\ARCH.FDB)", ""}, R"(\\SRV\E:\Dati\ARCH.FDB)"},
    {"PercorsoFolderNoServer", {R"(C:\Locale\ARCH.FDB)", "", "", R"(D:\Dati\)", ""}, R"(D:\Dati\ARCH.FDB)"},
    {"ServerLetterAndFile", {R"(D:\Dati\USER.FDB)", "SRV", "D", "", ""}, R"(\\SRV\D:\Dati\USER.FDB)"},
    {"ServerLetterAndMappedDrive", {R"(X:\Dati\USER.FDB)", "SRV", "D", "", ""}, R"(\\SRV\D:\Dati\USER.FDB)"},
    {"ServerLetterLowerCase", {R"(d:\Dati\USER.FDB)", "SRV", "d", "", ""}, R"(\\SRV\d:\Dati\USER.FDB)"},
    {"ServerLetterNetworkFile", {R"(\\NAS\Archivi\Dati\USER.FDB)", "SRV", "D", "", ""},
     R"(\\SRV\D:\Dati\USER.FDB)"},
    {"ServerLetterFileInRoot", {R"(D:\USER.FDB)", "SRV", "D", "", ""}, R"(\\SRV\D:\USER.FDB)"},
    {"ServerPercorsoFile", {"", "SRV", "", R"(D:\Dati\ARCH.FDB)", ""}, R"(\\SRV\D:\Dati\ARCH.FDB)"},
    {"ServerPercorsoFolder", {R"(X:\Locale\ARCH.FDB)", "SRV", "", R"(D:\Dati\)", ""}, R"(\\SRV\D:\Dati\ARCH.FDB)"},
    {"ServerLetterWinsOverPercorsoDrive", {"", "SRV", "E", R"(D:\Dati\ARCH.FDB)", ""}, R"(\\SRV\E:\Dati\ARCH.FDB)"},
};

class GetIBFileNameTest : public ::testing::TestWithParam<IBFileNameCase> {};

TEST_P(GetIBFileNameTest, ConnectionString) { EXPECT_EQ(GetParam().info.GetIBFileName(), GetParam().expected); }

// The suffix makes a row show up as All/GetIBFileNameTest.ConnectionString/ServerAndAlias, which
// can be picked with a gtest filter.
INSTANTIATE_TEST_SUITE_P(All, GetIBFileNameTest, ::testing::ValuesIn(kIBFileNameCases),
                         [](const ::testing::TestParamInfo<IBFileNameCase>& info) { return info.param.name; });

const IBFileNameCase kIncompleteCases[] = {
    {"OnlyServer", {"", "SRV", "", "", ""}, ""},
    {"ServerAndFile", {R"(D:\Dati\USER.FDB)", "SRV", "", "", ""}, ""},
};

// A second fixture over the same row type, because these rows must throw while the body of the
// first suite compares a returned string.
class GetIBFileNameIncompleteTest : public ::testing::TestWithParam<IBFileNameCase> {};

TEST_P(GetIBFileNameIncompleteTest, FailsWithTheIniMessage) {
  try {
    GetParam().info.GetIBFileName();
    // Reached only when nothing was thrown. An exception of another type passes the catch below
    // and gtest reports it as a failure.
    FAIL() << "no error";
  } catch (const DbLocationError& e) {
    // The whole message is compared, so a change of wording has to be made here too.
    EXPECT_STREQ(e.what(),
                 "Riferimenti file .ini incompleti (specificare \"Lettera Disco Server\" o \"PercorsoDatabase\")");
  }
}

INSTANTIATE_TEST_SUITE_P(All, GetIBFileNameIncompleteTest, ::testing::ValuesIn(kIncompleteCases),
                         [](const ::testing::TestParamInfo<IBFileNameCase>& info) { return info.param.name; });

// Section and key names are matched without regard to case: "CONFIG" finds [Config], and "nome
// server" and "ALIAS" fill their fields. The second section repeats Nome Server with another
// value, which must not replace SRV.
TEST(TDBConnectionInfoTest, LoadFromIniFileReadsTheFourKeysAndKeepsFileName) {
  test::TestDatabaseFolder folder;
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the file is read back.
  std::ofstream(folder.Path() / "dati.ini") << "[Config]\r\nnome server=SRV\r\nALIAS=ARCH\r\n"
                                               "PercorsoDatabase=D:\\Dati\\\r\nLettera Disco Server=D\r\n"
                                               "[ALTRO]\r\nNome Server=NO\r\n";
  TDBConnectionInfo info;
  info.FileName = "keep.fdb";
  info.LoadFromIniFile(folder.Path() / "dati.ini", "CONFIG");
  EXPECT_EQ(info.FileName, "keep.fdb");
  EXPECT_EQ(info.NomeServer, "SRV");
  EXPECT_EQ(info.Alias, "ARCH");
  // The final backslash must survive the reading, since it is what marks the value as a folder and
  // not a file. The carriage return after it must not.
  EXPECT_EQ(info.PercorsoDatabase, "D:\\Dati\\");
  EXPECT_EQ(info.LetteraDiscoServer, "D");

  // A file that does not exist raises no error. It empties NomeServer and Alias instead of leaving
  // the old values, and FileName stays because it does not come from the ini file.
  TDBConnectionInfo missing{"keep.fdb", "old", "old", "old", "old"};
  missing.LoadFromIniFile(folder.Path() / "nessuno.ini", "CONFIG");
  EXPECT_EQ(missing.NomeServer, "");
  EXPECT_EQ(missing.Alias, "");
  EXPECT_EQ(missing.FileName, "keep.fdb");
}

struct ReteCase {
  std::string name;
  std::string folder;
  std::string percorsoNelServer;
  std::string prefisso;
  // True when the share name is longer than a single drive letter, so DA counts as a name just as
  // DATI does.
  bool condivisioneConNome;
  // Set in the one row where a named share comes without percorsoNelServer: the disk path on the
  // server cannot be worked out from the share name.
  bool stop;
  std::vector<std::string> notices;
};

void PrintTo(const ReteCase& c, std::ostream* os) { *os << c.name; }

// The text carries the share name DATI, so it fits only a row whose folder lies on that share.
const std::string kNamedShareNotice =
    "Attenzione: il disco con gli archivi è stato condiviso in rete con un nome - DATI - e non con la lettera "
    "che lo identifica. Si consiglia di correggere la condivisione oppure di correggere manualmente la sezione "
    "Percorso Nel Server nel file Dati.ini accanto al database";

const ReteCase kReteCases[] = {
    {"DriveShare", R"(\\SRV\D\Archivi\Ditta1\)", "", R"(SRV:D:\Archivi\Ditta1\)", false, false, {}},
    {"DriveShareIgnoresPercorsoNelServer", R"(\\SRV\D\Archivi\)", R"(E:\X\)", R"(SRV:D:\Archivi\)", false, false, {}},
    {"DriveShareRoot", R"(\\SRV\D\)", "", R"(SRV:D:\)", false, false, {}},
    {"NamedShareWithPercorsoNelServer", R"(\\SRV\DATI\Ditta1\)", R"(E:\Dati\Ditta1\)", R"(SRV:E:\Dati\Ditta1\)",
     true, false, {}},
    {"NamedShareWithoutPercorsoNelServer", R"(\\SRV\DATI\Ditta1\)", "", R"(\\SRV\DATI\Ditta1\)", true, true,
     {kNamedShareNotice}},
    {"TwoLetterShareIsNamed", R"(\\SRV\DA\Ditta1\)", R"(D:\A\)", R"(SRV:D:\A\)", true, false, {}},
};

class ConvertiPercorsoDiReteTest : public ::testing::TestWithParam<ReteCase> {};

TEST_P(ConvertiPercorsoDiReteTest, PrefixFlagsAndNotices) {
  const ReteCase& c = GetParam();
  // Must stand before the call, so that the notices it raises are recorded here.
  test::ScopedOperatorDesk desk;
  PercorsoDiRete rete = ConvertiPercorsoDiRete(c.folder, c.percorsoNelServer);
  EXPECT_EQ(rete.prefisso, c.prefisso);
  EXPECT_EQ(rete.condivisioneConNome, c.condivisioneConNome);
  EXPECT_EQ(rete.stop, c.stop);
  EXPECT_EQ(desk->Notices(), c.notices);
  // The operator is told but not asked, even in the row that sets stop.
  EXPECT_EQ(desk->Prompts(), 0);
}

INSTANTIATE_TEST_SUITE_P(All, ConvertiPercorsoDiReteTest, ::testing::ValuesIn(kReteCases),
                         [](const ::testing::TestParamInfo<ReteCase>& info) { return info.param.name; });

// In each row folder and file joined give back path, because the folder keeps its final delimiter.
// A bare file name has an empty folder.
struct PathCase {
  std::string name;
  std::string path;
  std::string folder;
  std::string file;
  bool endsWithDelimiter;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

const PathCase kPathCases[] = {
    {"Windows", R"(C:\Dati\USER.FDB)", R"(C:\Dati\)", "USER.FDB", false},
    {"Network", R"(\\SRV\D\Dati\USER.FDB)", R"(\\SRV\D\Dati\)", "USER.FDB", false},
    {"Linux", "/srv/dati/USER.FDB", "/srv/dati/", "USER.FDB", false},
    {"Mixed", R"(/srv/dati\sub/USER.FDB)", R"(/srv/dati\sub/)", "USER.FDB", false},
    {"WindowsFolder", R"(C:\Dati\)", R"(C:\Dati\)", "", true},
    {"LinuxFolder", "/srv/dati/", "/srv/dati/", "", true},
    {"BareName", "USER.FDB", "", "USER.FDB", false},
};

class PathPartsTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathPartsTest, FolderFileAndDelimiter) {
  const PathCase& c = GetParam();
  EXPECT_EQ(percorsi::FolderOf(c.path), c.folder);
  EXPECT_EQ(percorsi::FileNameOf(c.path), c.file);
  EXPECT_EQ(percorsi::EndsWithDelimiter(c.path), c.endsWithDelimiter);
}

INSTANTIATE_TEST_SUITE_P(All, PathPartsTest, ::testing::ValuesIn(kPathCases),
                         [](const ::testing::TestParamInfo<PathCase>& info) { return info.param.name; });

}  // namespace
}  // namespace corvan
