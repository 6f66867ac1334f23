// The command lines of the three programs: "--help" and "--version" answer on
// standard output with exit status 0; an option they do not know is refused
// with the usage on standard error and exit status 2.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "api/admin/StatusPassword.h"
#include "support/ServiceProcess.h"

namespace corvan {
namespace {

namespace fs = std::filesystem;

struct Uscita {
  int code = -1;
  std::string out, err;
};

std::string Leggi(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs `exe` with `args` in a scratch folder (nothing to read there), standard
// input from /dev/null, and keeps both outputs apart.
Uscita Esegui(const std::string& exe, const std::vector<std::string>& args) {
  char modello[] = "/tmp/corvan-opzioni-XXXXXX";
  const fs::path cartella = mkdtemp(modello);
  std::string riga = "cd '" + cartella.string() + "' && '" + exe + "'";
  for (const std::string& a : args) riga += " '" + a + "'";
  riga += " </dev/null >out 2>err";
  Uscita u;
  const int status = std::system(riga.c_str());
  u.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  u.out = Leggi(cartella / "out");
  u.err = Leggi(cartella / "err");
  fs::remove_all(cartella);
  return u;
}

struct Programma {
  const char* name;
  std::string exe;
  std::string usage;  // how its usage text begins
};

const std::vector<Programma>& Programmi() {
  static const std::vector<Programma> tutti{
      {"corvantermsrv", CORVAN_SERVER_EXE, "Usage: corvantermsrv "},
      {"corvan-ricalcola", CORVAN_BINARY_DIR "/corvan-ricalcola", "uso: corvan-ricalcola "},
      {"corvan-premov", CORVAN_BINARY_DIR "/corvan-premov", "uso: corvan-premov "},
  };
  return tutti;
}

TEST(OpzioniProgrammiTest, HelpVersionAndUnknownOptionOfEveryProgram) {
  for (const Programma& p : Programmi()) {
    SCOPED_TRACE(p.name);
    const Uscita aiuto = Esegui(p.exe, {"--help"});
    EXPECT_EQ(aiuto.code, 0);
    EXPECT_EQ(aiuto.out.rfind(p.usage, 0), 0u) << aiuto.out;
    EXPECT_NE(aiuto.out.find("--version"), std::string::npos) << aiuto.out;
    EXPECT_EQ(aiuto.err, "");

    const Uscita versione = Esegui(p.exe, {"--version"});
    EXPECT_EQ(versione.code, 0);
    EXPECT_EQ(versione.out, std::string(p.name) + " 25.3.27.1\n");
    EXPECT_EQ(versione.err, "");

    const Uscita sconosciuta = Esegui(p.exe, {"--versione"});
    EXPECT_EQ(sconosciuta.code, 2);
    EXPECT_EQ(sconosciuta.out, "");
    EXPECT_NE(sconosciuta.err.find(p.usage), std::string::npos) << sconosciuta.err;
  }
}

struct DigitazioneCase {
  const char* name;
  std::string prima, seconda;  // the two passwords typed
  int code;
};
void PrintTo(const DigitazioneCase& c, std::ostream* os) { *os << c.name; }

class HashPasswordSuTerminaleTest : public ::testing::TestWithParam<DigitazioneCase> {};

// On a terminal "--hash-password" asks twice and what is typed is not shown;
// the hash is printed only when both agree.
TEST_P(HashPasswordSuTerminaleTest, AsksTwiceWithoutEcho) {
  const DigitazioneCase& c = GetParam();
  test::ServiceProcess svc;
  svc.StartOnTerminal({"--hash-password"});
  ASSERT_TRUE(svc.WaitForOutput("Password: ")) << svc.Output();
  svc.Type(c.prima + "\r");
  ASSERT_TRUE(svc.WaitForOutput("Password again: ")) << svc.Output();
  svc.Type(c.seconda + "\r");
  EXPECT_EQ(svc.WaitForExit(), c.code) << svc.Output();
  const std::string out = svc.Output();
  EXPECT_EQ(out.find(c.prima), std::string::npos) << out;
  EXPECT_EQ(out.find(c.seconda), std::string::npos) << out;
  const std::size_t hash = out.find("pbkdf2-sha256$");
  if (c.code == 0) {
    ASSERT_NE(hash, std::string::npos) << out;
    std::string riga = out.substr(hash, out.find('\n', hash) - hash);
    EXPECT_TRUE(VerifyStatusPassword(c.prima, riga)) << riga;
  } else {
    EXPECT_EQ(hash, std::string::npos) << out;
    EXPECT_NE(out.find("The two passwords differ"), std::string::npos) << out;
  }
  EXPECT_FALSE(std::filesystem::exists(svc.Folder() / "logs"));
}

INSTANTIATE_TEST_SUITE_P(Cases, HashPasswordSuTerminaleTest,
                         ::testing::Values(DigitazioneCase{"same_twice", "Stato-2025", "Stato-2025", 0},
                                           DigitazioneCase{"two_different", "Stato-2025", "Stato-2026", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvan
