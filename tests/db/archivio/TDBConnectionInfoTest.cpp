/*
 * Turns tables of sample settings into tests of how the location of a Firebird database is worked
 * out: the connection string built from server, alias and paths, the ini keys that feed it, the
 * server prefix of a network folder, and the split of a path into folder and file. A row goes from
 * its table through INSTANTIATE_TEST_SUITE_P to one TEST_P body, which makes the call and compares
 * the result with the values in the row. Settings that must fail have a table and a body of their
 * own, because there the result is an exception. Only the ini test writes to disk.
 */
#include "db/archivio/TDBConnectionInfo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "db/archivio/ApriArchivio.h"
#include "db/archivio/PercorsiArchivio.h"
#include "support/ScriptedOperatorDesk.h"
#include "support/TestDatabaseFolder.h"

namespace corvan {
namespace {

// One set of settings and the string they must give. The rows of kIncompleteCases leave expected
// empty, and their test does not read it.
struct IBFileNameCase {
  std::string name;
  // Designated initializers must follow this order, so a new row names its members in the same
  // sequence. A member left out of a row is an empty string, which here means that the setting is
  // not given.
  TDBConnectionInfo info;  // FileName, NomeServer, LetteraDiscoServer, PercorsoDatabase, Alias
  std::string expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Without it a failure would print the row as raw bytes.
void PrintTo(const IBFileNameCase& c, std::ostream* os) { *os << c.name; }

// Server and alias together win over every path: SRV and ARCH give SRV:ARCH. Without a server the
// alias is ignored, and PercorsoDatabase, when given, replaces FileName. With a server and no
// alias, the drive or share in front of the path is replaced by the server and the letter, so
// \\NAS\Archivi\Dati\USER.FDB with SRV and D becomes \\SRV\D:\Dati\USER.FDB. The letter keeps its
// case, and it wins over the drive written in PercorsoDatabase.
const IBFileNameCase kIBFileNameCases[] = {
    {.name = "ServerAndAlias", .info = {.NomeServer = "SRV", .Alias = "ARCH"}, .expected = "SRV:ARCH"},
    {.name = "AliasWinsOverPaths",
     .info = {.FileName = R"(D:\Dati\USER.FDB)",
              .NomeServer = "SRV",
              .LetteraDiscoServer = "D",
              .PercorsoDatabase = R"(D:\Altro\)",
              .Alias = "ARCH"},
     .expected = "SRV:ARCH"},
    {.name = "ServerWithPortAndAlias",
     .info = {.NomeServer = "localhost/3051", .Alias = "corvantest"},
     .expected = "localhost/3051:corvantest"},
    {.name = "LocalFileNoServer", .info = {.FileName = R"(C:\Dati\USER.FDB)"}, .expected = R"(C:\Dati\USER.FDB)"},
    {.name = "LinuxFileNoServer", .info = {.FileName = "/srv/dati/USER.FDB"}, .expected = "/srv/dati/USER.FDB"},
    {.name = "AliasWithoutServerIgnored",
     .info = {.FileName = R"(C:\Dati\USER.FDB)", .Alias = "ARCH"},
     .expected = R"(C:\Dati\USER.FDB)"},
    {.name = "NetworkFileNoServer",
     .info = {.FileName = R"(\\SRV\D\Dati\USER.FDB)"},
     .expected = R"(\\SRV\D:\Dati\USER.FDB)"},
    {.name = "NetworkShareWithColon",
     .info = {.FileName = R"(\\SRV\D:\Dati\USER.FDB)"},
     .expected = R"(\\SRV\D:\Dati\USER.FDB)"},
    {.name = "NetworkFileDeeper", .info = {.FileName = R"(\\SRV\D\A\B\X.FDB)"}, .expected = R"(\\SRV\D:\A\B\X.FDB)"},
    {.name = "NetworkFileInShareRoot", .info = {.FileName = R"(\\SRV\D\X.FDB)"}, .expected = R"(\\SRV\D:\X.FDB)"},
    {.name = "PercorsoNoServer",
     .info = {.FileName = R"(C:\Locale\X.FDB)", .PercorsoDatabase = R"(D:\Dati\ARCH.FDB)"},
     .expected = R"(D:\Dati\ARCH.FDB)"},
    {.name = "PercorsoNetworkNoServer",
     .info = {.PercorsoDatabase = R"(\\SRV\E\Dati\ARCH.FDB)"},
     .expected = R"(\\SRV\E:\Dati\ARCH.FDB)"},
    {.name = "PercorsoFolderNoServer",
     .info = {.FileName = R"(C:\Locale\ARCH.FDB)", .PercorsoDatabase = R"(D:\Dati\)"},
     .expected = R"(D:\Dati\ARCH.FDB)"},
    {.name = "ServerLetterAndFile",
     .info = {.FileName = R"(D:\Dati\USER.FDB)", .NomeServer = "SRV", .LetteraDiscoServer = "D"},
     .expected = R"(\\SRV\D:\Dati\USER.FDB)"},
    {.name = "ServerLetterAndMappedDrive",
     .info = {.FileName = R"(X:\Dati\USER.FDB)", .NomeServer = "SRV", .LetteraDiscoServer = "D"},
     .expected = R"(\\SRV\D:\Dati\USER.FDB)"},
    {.name = "ServerLetterLowerCase",
     .info = {.FileName = R"(d:\Dati\USER.FDB)", .NomeServer = "SRV", .LetteraDiscoServer = "d"},
     .expected = R"(\\SRV\d:\Dati\USER.FDB)"},
    {.name = "ServerLetterNetworkFile",
     .info = {.FileName = R"(\\NAS\Archivi\Dati\USER.FDB)", .NomeServer = "SRV", .LetteraDiscoServer = "D"},
     .expected = R"(\\SRV\D:\Dati\USER.FDB)"},
    {.name = "ServerLetterFileInRoot",
     .info = {.FileName = R"(D:\USER.FDB)", .NomeServer = "SRV", .LetteraDiscoServer = "D"},
     .expected = R"(\\SRV\D:\USER.FDB)"},
    {.name = "ServerPercorsoFile",
     .info = {.NomeServer = "SRV", .PercorsoDatabase = R"(D:\Dati\ARCH.FDB)"},
     .expected = R"(\\SRV\D:\Dati\ARCH.FDB)"},
    {.name = "ServerPercorsoFolder",
     .info = {.FileName = R"(X:\Locale\ARCH.FDB)", .NomeServer = "SRV", .PercorsoDatabase = R"(D:\Dati\)"},
     .expected = R"(\\SRV\D:\Dati\ARCH.FDB)"},
    {.name = "ServerLetterWinsOverPercorsoDrive",
     .info = {.NomeServer = "SRV", .LetteraDiscoServer = "E", .PercorsoDatabase = R"(D:\Dati\ARCH.FDB)"},
     .expected = R"(\\SRV\E:\Dati\ARCH.FDB)"},
};

class GetIBFileNameTest : public ::testing::TestWithParam<IBFileNameCase> {};

TEST_P(GetIBFileNameTest, ConnectionString) { EXPECT_EQ(GetParam().info.GetIBFileName(), GetParam().expected); }

// The row's name becomes the last part of the test's name, so it must be unique in its table and
// hold only letters, digits and underscores. The prefix All can be repeated below because each
// fixture class differs.
INSTANTIATE_TEST_SUITE_P(All, GetIBFileNameTest, ::testing::ValuesIn(kIBFileNameCases),
                         [](const ::testing::TestParamInfo<IBFileNameCase>& info) { return info.param.name; });

// A server without an alias needs a drive as the server knows it, from LetteraDiscoServer or
// PercorsoDatabase. The D: in the FileName of the second row does not count as one.
const IBFileNameCase kIncompleteCases[] = {
    {.name = "OnlyServer", .info = {.NomeServer = "SRV"}},
    {.name = "ServerAndFile", .info = {.FileName = R"(D:\Dati\USER.FDB)", .NomeServer = "SRV"}},
};

class GetIBFileNameIncompleteTest : public ::testing::TestWithParam<IBFileNameCase> {};

// The error is caught by hand, not with EXPECT_THROW, because its text is part of what is checked.
// An exception of another type leaves the body and fails the test.
TEST_P(GetIBFileNameIncompleteTest, FailsWithTheIniMessage) {
  try {
    GetParam().info.GetIBFileName();
    // Reached only when the call returns; FAIL also leaves the test body.
    FAIL() << "no error";
  } catch (const DbLocationError& e) {
    EXPECT_STREQ(e.what(),
                 "Riferimenti file .ini incompleti (specificare \"Lettera Disco Server\" o \"PercorsoDatabase\")");
  }
}

INSTANTIATE_TEST_SUITE_P(All, GetIBFileNameIncompleteTest, ::testing::ValuesIn(kIncompleteCases),
                         [](const ::testing::TestParamInfo<IBFileNameCase>& info) { return info.param.name; });

// Section and key names are matched without regard to case: the file has [Config] and "nome
// server", while the call asks for CONFIG.
TEST(TDBConnectionInfoTest, LoadFromIniFileReadsTheFourKeysAndKeepsFileName) {
  test::TestDatabaseFolder folder;
  // The stream is a temporary, closed at the end of this statement, so the whole text is on disk
  // before it is read. The second section repeats Nome Server with another value, which must not
  // replace SRV.
  std::ofstream(folder.Path() / "dati.ini") << "[Config]\r\nnome server=SRV\r\nALIAS=ARCH\r\n"
                                               "PercorsoDatabase=D:\\Dati\\\r\nLettera Disco Server=D\r\n"
                                               "[ALTRO]\r\nNome Server=NO\r\n";
  TDBConnectionInfo info;
  info.FileName = "keep.fdb";
  info.LoadFromIniFile(folder.Path() / "dati.ini", "CONFIG");
  EXPECT_EQ(info.FileName, "keep.fdb");
  EXPECT_EQ(info.NomeServer, "SRV");
  EXPECT_EQ(info.Alias, "ARCH");
  // The final backslash has to survive the reading, since GetIBFileName takes it as the sign of a
  // folder. The carriage return after it must not be part of the value.
  EXPECT_EQ(info.PercorsoDatabase, "D:\\Dati\\");
  EXPECT_EQ(info.LetteraDiscoServer, "D");

  // The values follow the member order, so only FileName differs from "old". A file that does not
  // exist raises nothing: the old server and alias are emptied, not kept, and FileName stays.
  TDBConnectionInfo missing{"keep.fdb", "old", "old", "old", "old"};
  missing.LoadFromIniFile(folder.Path() / "nessuno.ini", "CONFIG");
  EXPECT_EQ(missing.NomeServer, "");
  EXPECT_EQ(missing.Alias, "");
  EXPECT_EQ(missing.FileName, "keep.fdb");
}

struct ReteCase {
  std::string name;
  std::string folder;
  // The folder as the server itself sees it. It counts only when the share has a name instead of a
  // drive letter.
  std::string percorsoNelServer;
  std::string prefisso;
  bool condivisioneConNome;
  // True in the one row where no server path can be formed; the prefix is then the folder as it
  // was given.
  bool stop;
  std::vector<std::string> notices;
};

void PrintTo(const ReteCase& c, std::ostream* os) { *os << c.name; }

// Holds the share name DATI, so it fits only rows with that share. It must be defined before
// kReteCases, which copies it during initialization.
const std::string kNamedShareNotice =
    "Attenzione: il disco con gli archivi è stato condiviso in rete con un nome - DATI - e non con la lettera "
    "che lo identifica. Si consiglia di correggere la condivisione oppure di correggere manualmente la sezione "
    "Percorso Nel Server nel file Dati.ini accanto al database";

const ReteCase kReteCases[] = {
    {.name = "DriveShare",
     .folder = R"(\\SRV\D\Archivi\Ditta1\)",
     .percorsoNelServer = "",
     .prefisso = R"(SRV:D:\Archivi\Ditta1\)",
     .condivisioneConNome = false,
     .stop = false,
     .notices = {}},
    {.name = "DriveShareIgnoresPercorsoNelServer",
     .folder = R"(\\SRV\D\Archivi\)",
     .percorsoNelServer = R"(E:\X\)",
     .prefisso = R"(SRV:D:\Archivi\)",
     .condivisioneConNome = false,
     .stop = false,
     .notices = {}},
    {.name = "DriveShareRoot",
     .folder = R"(\\SRV\D\)",
     .percorsoNelServer = "",
     .prefisso = R"(SRV:D:\)",
     .condivisioneConNome = false,
     .stop = false,
     .notices = {}},
    {.name = "NamedShareWithPercorsoNelServer",
     .folder = R"(\\SRV\DATI\Ditta1\)",
     .percorsoNelServer = R"(E:\Dati\Ditta1\)",
     .prefisso = R"(SRV:E:\Dati\Ditta1\)",
     .condivisioneConNome = true,
     .stop = false,
     .notices = {}},
    {.name = "NamedShareWithoutPercorsoNelServer",
     .folder = R"(\\SRV\DATI\Ditta1\)",
     .percorsoNelServer = "",
     .prefisso = R"(\\SRV\DATI\Ditta1\)",
     .condivisioneConNome = true,
     .stop = true,
     .notices = {kNamedShareNotice}},
    {.name = "TwoLetterShareIsNamed",
     .folder = R"(\\SRV\DA\Ditta1\)",
     .percorsoNelServer = R"(D:\A\)",
     .prefisso = R"(SRV:D:\A\)",
     .condivisioneConNome = true,
     .stop = false,
     .notices = {}},
};

class ConvertiPercorsoDiReteTest : public ::testing::TestWithParam<ReteCase> {};

TEST_P(ConvertiPercorsoDiReteTest, PrefixFlagsAndNotices) {
  const ReteCase& c = GetParam();
  // Has to exist before the conversion, as the notices raised during the call are read from it
  // afterwards.
  test::ScopedOperatorDesk desk;
  PercorsoDiRete rete = ConvertiPercorsoDiRete(c.folder, c.percorsoNelServer);
  EXPECT_EQ(rete.prefisso, c.prefisso);
  EXPECT_EQ(rete.condivisioneConNome, c.condivisioneConNome);
  EXPECT_EQ(rete.stop, c.stop);
  EXPECT_EQ(desk->Notices(), c.notices);
  // The conversion may inform the operator but must not ask anything, even when it sets stop.
  EXPECT_EQ(desk->Prompts(), 0);
}

INSTANTIATE_TEST_SUITE_P(All, ConvertiPercorsoDiReteTest, ::testing::ValuesIn(kReteCases),
                         [](const ::testing::TestParamInfo<ReteCase>& info) { return info.param.name; });

struct PathCase {
  std::string name;
  std::string path;
  std::string folder;
  std::string file;
  bool endsWithDelimiter;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

// Slash and backslash both count as delimiters, also mixed in one path, and the last of either
// kind is where the path is cut. The folder keeps its delimiter, so folder followed by file gives
// the path again: /srv/dati\sub/ and USER.FDB. A bare name has an empty folder, and a path ending
// with a delimiter has an empty file.
const PathCase kPathCases[] = {
    {.name = "Windows",
     .path = R"(C:\Dati\USER.FDB)",
     .folder = R"(C:\Dati\)",
     .file = "USER.FDB",
     .endsWithDelimiter = false},
    {.name = "Network",
     .path = R"(\\SRV\D\Dati\USER.FDB)",
     .folder = R"(\\SRV\D\Dati\)",
     .file = "USER.FDB",
     .endsWithDelimiter = false},
    {.name = "Linux",
     .path = "/srv/dati/USER.FDB",
     .folder = "/srv/dati/",
     .file = "USER.FDB",
     .endsWithDelimiter = false},
    {.name = "Mixed",
     .path = R"(/srv/dati\sub/USER.FDB)",
     .folder = R"(/srv/dati\sub/)",
     .file = "USER.FDB",
     .endsWithDelimiter = false},
    {.name = "WindowsFolder", .path = R"(C:\Dati\)", .folder = R"(C:\Dati\)", .file = "", .endsWithDelimiter = true},
    {.name = "LinuxFolder", .path = "/srv/dati/", .folder = "/srv/dati/", .file = "", .endsWithDelimiter = true},
    {.name = "BareName", .path = "USER.FDB", .folder = "", .file = "USER.FDB", .endsWithDelimiter = false},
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
