// Windows paths of the management system mapped to the local folders where
// their shares are mounted.

#include "db/archivio/MappaPercorsiWindows.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace corvan {
namespace {

// The table of every mapping case: overlapping prefixes of a drive and of a
// share, one prefix ending with a delimiter, one local folder ending with one.
const TabellaPercorsi kTabella = {
    {"C:\\Velto", "/srv/velto"},
    {"C:\\Velto\\bin", "/srv/bin"},
    {"\\\\SERVERDB\\Gestionale", "/mnt/gestionale/"},
    {"\\\\SERVERDB\\Gestionale\\Dati\\Archivi", "/mnt/archivi"},
    {"D:\\", "/mnt/d"},
};

struct MappaCase {
  const char* name;
  const char* percorso;
  const char* atteso;  // null: refused
};
void PrintTo(const MappaCase& c, std::ostream* os) { *os << c.name; }

const MappaCase kMappati[] = {
    {"DriveFolder", "C:\\Velto\\Report\\StEticArt13.txt", "/srv/velto/Report/StEticArt13.txt"},
    {"PrefixAlone", "C:\\Velto", "/srv/velto"},
    {"PrefixWithTrailingDelimiter", "C:\\Velto\\", "/srv/velto"},
    {"LongestPrefixWins", "C:\\Velto\\bin\\Report", "/srv/bin/Report"},
    {"LongerPrefixOnlyAtADelimiter", "C:\\Velto\\binari\\x", "/srv/velto/binari/x"},
    {"PrefixLetterCaseIgnored", "c:\\VELTO\\Bin\\Report", "/srv/bin/Report"},
    {"RestKeepsItsLetterCase", "C:\\Velto\\Report\\StEtic3Art.TXT", "/srv/velto/Report/StEtic3Art.TXT"},
    {"ForwardSlashesAreDelimitersToo", "C:/Velto/bin/Report", "/srv/bin/Report"},
    {"TrailingDelimiterOfThePathKept", "C:\\Velto\\Report\\", "/srv/velto/Report/"},
    {"Share", "\\\\SERVERDB\\Gestionale\\bin", "/mnt/gestionale/bin"},
    {"ShareLetterCaseIgnored", "\\\\serverdb\\GESTIONALE\\bin\\", "/mnt/gestionale/bin/"},
    {"DeeperShareFolder", "\\\\SERVERDB\\Gestionale\\Dati\\Archivi\\2025", "/mnt/archivi/2025"},
    {"PrefixEndingWithDelimiter", "D:\\Dati\\bin", "/mnt/d/Dati/bin"},
    {"DriveRootAlone", "D:\\", "/mnt/d"},
    // Dots that are part of a name, not a step up.
    {"ThreeDots", "C:\\Velto\\...\\Report", "/srv/velto/.../Report"},
    {"DotsInsideAName", "C:\\Velto\\a..b", "/srv/velto/a..b"},
    {"NameStartingWithTwoDots", "C:\\Velto\\..bin", "/srv/velto/..bin"},
    {"NameEndingWithTwoDots", "C:\\Velto\\bin..", "/srv/velto/bin.."},
    {"TrailingThreeDots", "C:\\Velto\\Report\\...", "/srv/velto/Report/..."},
    {"OneDotSegment", "C:\\Velto\\.\\bin", "/srv/velto/./bin"},
    {"ShareNameWithDots", "\\\\SERVERDB\\Gestionale\\a..b\\bin", "/mnt/gestionale/a..b/bin"},
};

const MappaCase kNonMappati[] = {
    {"PrefixRunsOnInTheName", "C:\\VeltoX\\bin", "C:\\VeltoX\\bin"},
    {"ShareRunsOnInTheName", "\\\\SERVERDB\\Gestionale2\\bin", "\\\\SERVERDB\\Gestionale2\\bin"},
    {"OtherDrive", "E:\\Velto\\bin", "E:\\Velto\\bin"},
    {"OtherServer", "\\\\ALTRO\\Gestionale\\bin", "\\\\ALTRO\\Gestionale\\bin"},
    {"ShorterThanThePrefix", "C:\\Vel", "C:\\Vel"},
    {"LocalPathAlready", "/srv/velto/bin", "/srv/velto/bin"},
    {"Empty", "", ""},
};

// Paths with a ".." segment, mapped or not: refused whatever the table.
const MappaCase kRifiutati[] = {
    {"UpFromTheMappedFolder", "C:\\Velto\\..\\evil", nullptr},
    {"ForwardSlashes", "C:/Velto/../evil", nullptr},
    {"MixedDelimiters", "C:\\Velto/..\\evil", nullptr},
    {"PrefixInOtherLetterCase", "c:\\VELTO\\..\\evil", nullptr},
    {"UpAndBackInside", "C:\\Velto\\bin\\..\\Report", nullptr},
    {"UpPastALongerPrefix", "C:\\Velto\\bin\\..\\..\\evil", nullptr},
    {"TrailingDotDot", "C:\\Velto\\bin\\..", nullptr},
    {"TrailingDotDotAndDelimiter", "C:\\Velto\\..\\", nullptr},
    {"DoubledDelimiters", "C:\\Velto\\\\..\\\\evil", nullptr},
    {"RightAfterADriveRootPrefix", "D:\\..\\etc", nullptr},
    {"Share", "\\\\SERVERDB\\Gestionale\\..\\Altro", nullptr},
    {"ShareForwardSlashes", "//SERVERDB/Gestionale/../Altro", nullptr},
    {"ShareInPlaceOfTheShareName", "\\\\SERVERDB\\..\\Gestionale\\bin", nullptr},
    {"DeviceForm", "\\\\?\\C:\\Velto\\..\\evil", nullptr},
    {"DeviceUncForm", "\\\\?\\UNC\\SERVERDB\\Gestionale\\..\\x", nullptr},
    {"UnmappedWindowsPath", "E:\\Velto\\..\\evil", nullptr},
    {"LocalPath", "/srv/velto/../evil", nullptr},
    {"RelativePath", "../evil", nullptr},
    {"DotDotAlone", "..", nullptr},
};

class MappaPercorsiTest : public ::testing::TestWithParam<MappaCase> {};

TEST_P(MappaPercorsiTest, MappedOrAsItStands) {
  const std::optional<std::string> mappato = MappaPercorsiWindows(GetParam().percorso, kTabella);
  if (GetParam().atteso) {
    ASSERT_TRUE(mappato) << GetParam().percorso;
    EXPECT_EQ(*mappato, GetParam().atteso);
  } else {
    EXPECT_FALSE(mappato) << GetParam().percorso << " -> " << mappato.value_or("");
    EXPECT_FALSE(MappaPercorsiWindows(GetParam().percorso, {})) << "without a table: " << GetParam().percorso;
  }
}

INSTANTIATE_TEST_SUITE_P(Mappati, MappaPercorsiTest, ::testing::ValuesIn(kMappati),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(NonMappati, MappaPercorsiTest, ::testing::ValuesIn(kNonMappati),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Rifiutati, MappaPercorsiTest, ::testing::ValuesIn(kRifiutati),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MappaPercorsiTest, EmptyTableLeavesEveryPathAsItStands) {
  EXPECT_EQ(MappaPercorsiWindows("C:\\Velto\\bin", {}), "C:\\Velto\\bin");
}

TEST(MappaPercorsiTest, LocalRootFolder) {
  EXPECT_EQ(MappaPercorsiWindows("C:\\Velto\\bin", {{"C:\\", "/"}}), "/Velto/bin");
}

// The local folder of the settings is held to the same rule as the path.
TEST(MappaPercorsiTest, LocalFolderWithAStepUp) {
  const TabellaPercorsi tabella = {{"C:\\Velto", "/srv/velto/../altro"}, {"D:\\", "/srv/d/..."}};
  EXPECT_FALSE(MappaPercorsiWindows("C:\\Velto\\bin", tabella));
  EXPECT_FALSE(MappaPercorsiWindows("C:\\Velto", tabella));
  EXPECT_EQ(MappaPercorsiWindows("D:\\bin", tabella), "/srv/d/.../bin");
}

// --- The section of the settings file ---

TEST(LeggiPercorsiWindowsTest, KeysWithColonsAndBackslashesInFileOrder) {
  const IniFile ini = IniFile::FromText(
      "[CONFIG]\r\n"
      "Porta=8080\r\n"
      "[percorsi]\r\n"
      "; a comment\r\n"
      "C:\\Velto = /srv/velto\r\n"
      "\\\\SERVERDB\\Gestionale=/mnt/gestionale\r\n"
      "c:\\velto=/altrove\r\n"  // the same prefix in other letters: the first value stays
      "E:\\Vuoto=\r\n"          // no folder: left out
      "D:\\=/mnt/d\r\n"
      "[ALTRO]\r\n"
      "F:\\=/mnt/f\r\n");
  const TabellaPercorsi tabella = LeggiPercorsiWindows(ini);
  ASSERT_EQ(tabella.size(), 3u);
  EXPECT_EQ(tabella[0].windows, "C:\\Velto");
  EXPECT_EQ(tabella[0].locale, "/srv/velto");
  EXPECT_EQ(tabella[1].windows, "\\\\SERVERDB\\Gestionale");
  EXPECT_EQ(tabella[1].locale, "/mnt/gestionale");
  EXPECT_EQ(tabella[2].windows, "D:\\");
  EXPECT_EQ(tabella[2].locale, "/mnt/d");

  // Read and mapped as a caller does it.
  EXPECT_EQ(MappaPercorsiWindows("C:\\VELTO\\bin", tabella), "/srv/velto/bin");
  EXPECT_EQ(MappaPercorsiWindows("F:\\bin", tabella), "F:\\bin");
}

TEST(LeggiPercorsiWindowsTest, NoSectionNoTable) {
  EXPECT_TRUE(LeggiPercorsiWindows(IniFile::FromText("[CONFIG]\nPorta=8080\n")).empty());
  EXPECT_TRUE(LeggiPercorsiWindows(IniFile()).empty());
}

}  // namespace
}  // namespace corvan
