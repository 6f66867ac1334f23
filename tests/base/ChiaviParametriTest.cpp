// The keys of section CONFIG of "ParametriCorvanTerm.ini" are the same three
// ways: those the code reads, those the sample settings file lists, and the
// rows of the README's "Settings" table, each of which says when the key is
// read. A key added to the code needs its line in the sample and its row in
// the table; nothing here changes, unless the code reads it in a form that
// kFormeDiLettura does not know yet.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace corvan {
namespace {

namespace fs = std::filesystem;

// How the code reads a key of the service's settings, in any source file or
// in one (below src/); the key is the first group that matched.
struct Forma {
  const char* file;  // nullptr: any
  const char* re;
};
const Forma kFormeDiLettura[] = {
    // ServiceSettings::Integer / Text
    {nullptr, R"re(\.(?:Integer|Text)\(\s*"([^"]+)")re"},
    // the keys ServiceSettings reads for its own methods (MaxEtichette)
    {"base/ServiceSettings.cpp", R"re(\b(?:Integer|Text)\(\s*"([^"]+)")re"},
    // IniFile reads of section CONFIG (the parameters-file user, where the
    // user directory is)
    {nullptr, R"re(Read(?:String|Integer)\(\s*(?:kConfigSection|sezione)\s*,\s*"([^"]+)")re"},
};

std::string Leggi(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Key -> the first file that reads it.
std::map<std::string, std::string> LetteDalCodice() {
  std::map<std::string, std::string> chiavi;
  for (const auto& voce : fs::recursive_directory_iterator(fs::path(CORVAN_SOURCE_DIR) / "src")) {
    const std::string ext = voce.path().extension().string();
    if (ext != ".cpp" && ext != ".h") continue;
    const std::string testo = Leggi(voce.path());
    const std::string nome = fs::relative(voce.path(), fs::path(CORVAN_SOURCE_DIR) / "src").string();
    for (const Forma& forma : kFormeDiLettura) {
      if (forma.file != nullptr && nome != forma.file) continue;
      const std::regex re(forma.re);
      for (auto it = std::sregex_iterator(testo.begin(), testo.end(), re); it != std::sregex_iterator(); ++it)
        chiavi.emplace((*it)[1].str(), "src/" + nome);
    }
  }
  return chiavi;
}

// Key -> its value in the sample (active or behind ";"), section CONFIG only.
std::map<std::string, std::string> NelCampione() {
  std::map<std::string, std::string> chiavi;
  std::istringstream righe(Leggi(CORVAN_SOURCE_DIR "/packaging/ParametriCorvanTerm.ini"));
  const std::regex chiave(R"(^;?([A-Za-z][A-Za-z ]*[A-Za-z])=(.*?)\r?$)");
  const std::regex sezione(R"(^;?\[([A-Za-z]+)\]\r?$)");
  std::string riga, corrente;
  std::smatch m;
  while (std::getline(righe, riga)) {
    if (std::regex_match(riga, m, sezione)) {
      corrente = m[1];
      continue;
    }
    if (corrente == "CONFIG" && std::regex_match(riga, m, chiave)) chiavi[m[1]] = m[2];
  }
  return chiavi;
}

struct Riga {
  std::string predefinito;
  std::string lettura;  // "start" or "request"
  int chiavi = 0;       // keys on the row
};

// Key -> its row in the first table after the README's "### Settings".
std::map<std::string, Riga> NelReadme() {
  std::map<std::string, Riga> chiavi;
  const std::string readme = Leggi(CORVAN_SOURCE_DIR "/README.md");
  const std::size_t inizio = readme.find("\n### Settings\n");
  if (inizio == std::string::npos) return chiavi;
  std::istringstream righe(readme.substr(inizio + 1));
  const std::regex riga(R"(^\| (.+?) \| (.+?) \| (.+?) \| .*\|$)");
  const std::regex nome("`([^`]+)`");
  std::string testo;
  bool inTabella = false;
  std::smatch m;
  while (std::getline(righe, testo)) {
    if (testo.rfind("|", 0) != 0) {
      if (inTabella) break;
      continue;
    }
    inTabella = true;
    if (!std::regex_match(testo, m, riga) || m[1] == "Key" || m[1].str().rfind("---", 0) == 0) continue;
    const std::string cella = m[1];
    Riga r{m[2], m[3], 0};
    for (auto it = std::sregex_iterator(cella.begin(), cella.end(), nome); it != std::sregex_iterator(); ++it)
      ++r.chiavi;
    for (auto it = std::sregex_iterator(cella.begin(), cella.end(), nome); it != std::sregex_iterator(); ++it)
      chiavi[(*it)[1]] = r;
  }
  return chiavi;
}

TEST(ChiaviParametriTest, TheCodeTheSampleAndTheReadmeTableNameTheSameKeys) {
  const auto codice = LetteDalCodice();
  const auto campione = NelCampione();
  const auto readme = NelReadme();
  ASSERT_GT(codice.size(), 20u) << "the forms of reading found too few keys";
  ASSERT_FALSE(readme.empty()) << "no table after \"### Settings\" in the README";

  for (const auto& [chiave, file] : codice) {
    EXPECT_TRUE(campione.count(chiave)) << chiave << " (read in " << file << ") is not in the sample";
    EXPECT_TRUE(readme.count(chiave)) << chiave << " (read in " << file << ") has no row in the README's table";
  }
  for (const auto& [chiave, valore] : campione)
    EXPECT_TRUE(codice.count(chiave)) << chiave << " is in the sample, but the code does not read it";
  for (const auto& [chiave, riga] : readme) {
    EXPECT_TRUE(codice.count(chiave)) << chiave << " has a README row, but the code does not read it";
    EXPECT_TRUE(riga.lettura == "start" || riga.lettura == "request")
        << chiave << ": Read is \"" << riga.lettura << "\", not start or request";
  }
}

// Where the sample gives a value, the README's row gives it as the default.
TEST(ChiaviParametriTest, TheSampleShowsTheDefaultsOfTheReadmeTable) {
  const auto campione = NelCampione();
  const auto readme = NelReadme();
  for (const auto& [chiave, valore] : campione) {
    auto riga = readme.find(chiave);
    if (valore.empty() || riga == readme.end() || riga->second.chiavi != 1) continue;
    EXPECT_EQ(riga->second.predefinito, valore) << chiave;
  }
}

}  // namespace
}  // namespace corvan
