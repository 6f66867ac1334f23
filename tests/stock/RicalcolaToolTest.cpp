// The repair tool corvan-ricalcola, run as a separate process on copies of the
// demo company database.

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "db/Statement.h"
#include "db/Transaction.h"
#include "support/DemoDatabases.h"
#include "support/TestDatabaseFolder.h"

// POSIX leaves this declaration to the program. Esegui must hand the environment to posix_spawn
// explicitly for the tool to inherit it, while execv in EseguiSuTerminale passes it on by itself.
extern char** environ;

namespace corvan::test {
namespace {

namespace fs = std::filesystem;

// codice keeps -1 when the tool did not start or was ended by a signal. No exit status has that
// value, as WEXITSTATUS gives 0 to 255, so a test expecting 0, 1 or 2 fails in both cases.
struct Esito {
  int codice = -1;
  std::string out;
  std::string err;
};

std::string LeggiFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream testo;
  testo << in.rdbuf();
  return testo.str();
}

// Runs the tool with standard output and error to files of `cartella`.
Esito Esegui(const std::vector<std::string>& argomenti, const fs::path& cartella) {
  const std::string exe = std::string(CORVAN_BINARY_DIR) + "/corvan-ricalcola";
  const std::string out = (cartella / "ricalcola.out").string();
  const std::string err = (cartella / "ricalcola.err").string();
  posix_spawn_file_actions_t azioni;
  posix_spawn_file_actions_init(&azioni);
  // With no input behind it, a read by the tool gets end of file at once instead of waiting at the
  // terminal of whoever runs the tests.
  posix_spawn_file_actions_addopen(&azioni, 0, "/dev/null", O_RDONLY, 0);
  // Files need no reader while the tool runs, as a pipe would, and are no terminal, which the
  // check for missing progress output relies on. O_TRUNC drops the output of an earlier run in the
  // same folder.
  posix_spawn_file_actions_addopen(&azioni, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&azioni, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> argv;
  // The array type asks for char* although the strings are not modified. The pointers go into exe
  // and argomenti, so both must outlive the call, and the null pointer after the last argument
  // marks the end.
  argv.push_back(const_cast<char*>(exe.c_str()));
  for (const std::string& a : argomenti) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  Esito esito;
  const int errore = posix_spawn(&pid, exe.c_str(), &azioni, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&azioni);
  // posix_spawn returns its error number instead of setting errno. There is then no child to wait
  // for, and waitpid with -1 would wait for any child of the test process.
  if (errore != 0) {
    esito.err = "posix_spawn failed for " + exe;
    return esito;
  }
  int stato = 0;
  waitpid(pid, &stato, 0);
  esito.codice = WIFEXITED(stato) ? WEXITSTATUS(stato) : -1;
  esito.out = LeggiFile(out);
  esito.err = LeggiFile(err);
  return esito;
}

// Runs the tool with standard output and error on a pseudo-terminal; returns
// everything it wrote there.
std::string EseguiSuTerminale(const std::vector<std::string>& argomenti) {
  const std::string exe = std::string(CORVAN_BINARY_DIR) + "/corvan-ricalcola";
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(exe.c_str()));
  for (const std::string& a : argomenti) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    execv(exe.c_str(), argv.data());
    // Reached only when execv fails. _exit leaves without running the exit handlers or flushing
    // the stdio buffers that the child copied from the test process.
    _exit(127);
  }
  if (pid < 0) return "forkpty failed";
  std::string testo;
  char buffer[4096];
  // The terminal reports an error once the tool has ended and closed it.
  for (ssize_t letti; (letti = read(master, buffer, sizeof buffer)) > 0;) testo.append(buffer, letti);
  close(master);
  // Comes after the reading loop: a tool that fills the terminal's buffer blocks until someone
  // reads, and waiting first would then never end.
  waitpid(pid, nullptr, 0);
  return testo;
}

// A final newline adds no empty line: two lines of text count as two with or without it, and empty
// text gives none.
std::vector<std::string> Righe(const std::string& testo) {
  std::vector<std::string> righe;
  std::istringstream in(testo);
  for (std::string riga; std::getline(in, riga);) righe.push_back(riga);
  return righe;
}

// --- Arguments refused before any database is touched ---

struct ArgomentiCase {
  std::string name;
  std::vector<std::string> argomenti;
  std::string messaggio;  // part of the error shown
};
// GoogleTest finds this by argument lookup and shows the name in failures; without it, the bytes
// of the struct would be printed.
void PrintTo(const ArgomentiCase& c, std::ostream* os) { *os << c.name; }

// 99999999999 does not fit a 32-bit integer, and 2025-02-30 has the right form but is no day of
// the calendar. An empty database name counts as a missing one. Values come both as a separate
// argument and after an equals sign.
const ArgomentiCase kArgomentiCases[] = {
    {"NoArguments", {}, "manca --database"},
    {"EmptyDatabase", {"--database", "", "--magazzino", "1"}, "manca --database"},
    {"NoWarehouse", {"--database", "x.fdb"}, "manca --magazzino"},
    {"WarehouseNotANumber", {"--database", "x.fdb", "--magazzino", "uno"}, "--magazzino vuole un numero intero"},
    {"WarehouseTooLarge", {"--database", "x.fdb", "--magazzino", "99999999999"}, "--magazzino vuole un numero intero"},
    {"WarehouseNegative", {"--database", "x.fdb", "--magazzino", "-1"}, "--magazzino vuole un numero intero"},
    {"EndDateNotADay", {"--database", "x.fdb", "--magazzino", "1", "--data-fine", "2025-02-30"}, "--data-fine vuole"},
    {"EndDateOtherFormat", {"--database", "x.fdb", "--magazzino", "1", "--data-fine=30/06/2025"}, "--data-fine vuole"},
    {"UnknownOption", {"--database", "x.fdb", "--magazino", "1"}, "opzione sconosciuta: --magazino"},
    {"OptionWithoutValue", {"--magazzino", "1", "--database"}, "--database vuole un valore"},
    {"OptionTwice", {"--database", "x.fdb", "--magazzino", "1", "--magazzino", "2"}, "--magazzino indicata due volte"},
    {"ArticleWithoutCode", {"--database", "x.fdb", "--magazzino", "1", ":ROS"}, "articolo senza codice: ':ROS'"},
};

class ArgomentiTest : public ::testing::TestWithParam<ArgomentiCase> {};

// Exit code 2 stands for refused arguments, 1 for a failure while working, as with the missing
// database below. The message is searched together with the program's prefix, so a mention of the
// option elsewhere in the output does not pass for it.
TEST_P(ArgomentiTest, RefusedWithUsage) {
  TestDatabaseFolder cartella;
  Esito esito = Esegui(GetParam().argomenti, cartella.Path());
  EXPECT_EQ(esito.codice, 2) << esito.err;
  EXPECT_NE(esito.err.find("corvan-ricalcola: " + GetParam().messaggio), std::string::npos) << esito.err;
  EXPECT_NE(esito.err.find("uso: corvan-ricalcola"), std::string::npos) << esito.err;
  EXPECT_EQ(esito.out, "");
}

INSTANTIATE_TEST_SUITE_P(Argomenti, ArgomentiTest, ::testing::ValuesIn(kArgomentiCases),
                         [](const auto& info) { return info.param.name; });

TEST(RicalcolaToolTest, HelpOnStandardOutput) {
  TestDatabaseFolder cartella;
  Esito esito = Esegui({"--help"}, cartella.Path());
  EXPECT_EQ(esito.codice, 0);
  EXPECT_EQ(esito.out.rfind("uso: corvan-ricalcola", 0), 0u) << esito.out;
}

// --- Repairs on the demo company ---

// The demo rows of warehouse 1, period 2025 agree with the movements; these
// tests spoil some and let the tool repair them.
class RiparaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = demo_.OpenCompany();
    // Spoils every row of the period. A later 999 therefore means that the tool left the row
    // alone. The tool is another process and sees this change only once it is committed.
    Exec(db_, "UPDATE PROGMAG SET QUANTITAPRESENTE = 999, PREZZOMEDIO = 0 WHERE MAGAZZINO = 1 AND IDAPERTURA = 2");
  }

  // A column of the row of warehouse 1, period 2025, as text.
  std::string Valore(const std::string& colonna, const std::string& codice, const std::string& estensione = "") {
    Transaction t(db_);
    t.Start();
    // The column is joined into the text because an identifier cannot be a parameter. COALESCE
    // lets a stored null match the empty extension.
    Statement s(db_, t,
                "SELECT " + colonna +
                    " FROM PROGMAG WHERE MAGAZZINO = 1 AND IDAPERTURA = 2 AND CODICE = :CODICE "
                    "AND COALESCE(ESTENSIONE, '') = :ESTENSIONE");
    s.SetString("CODICE", codice);
    s.SetString("ESTENSIONE", estensione);
    s.Execute();
    std::string valore = s.Eof() ? "(no row)" : s.AsString(0);
    s.Close();
    t.Commit();
    return valore;
  }

  DemoDatabases demo_;
  Database db_;
};

TEST_F(RiparaTest, ListedArticlesRepairedOneLineEach) {
  Esito esito = Esegui({"--database", demo_.CompanyFile(), "--magazzino", "1", "--data-fine", "2025-06-30", "ART001",
                        "ART003:ROS", "ART001"},
                       demo_.Folder());
  ASSERT_EQ(esito.codice, 0) << esito.err;
  auto righe = Righe(esito.out);
  // Three arguments give two lines: the repeated ART001 is dropped and the order of first mention
  // stays.
  ASSERT_EQ(righe.size(), 2u) << esito.out;
  EXPECT_EQ(righe[0].rfind("ART001\tID 4\tpresente 100\t", 0), 0u) << righe[0];
  EXPECT_EQ(righe[1].rfind("ART003:ROS\tID 6\tpresente 6\t", 0), 0u) << righe[1];
  EXPECT_NE(righe[1].find("\tubicazione B01"), std::string::npos) << righe[1];
  EXPECT_EQ(esito.out.find('\r'), std::string::npos);  // no progress without a terminal
  EXPECT_NE(esito.err.find("magazzino 1, apertura 2 dal 2025-01-01 al 2025-06-30"), std::string::npos) << esito.err;

  EXPECT_EQ(Valore("QUANTITAPRESENTE", "ART001"), "100");
  EXPECT_EQ(Valore("PREZZOMEDIO", "ART001"), "0.225");
  EXPECT_EQ(Valore("QUANTITAPRESENTE", "ART003", "ROS"), "6");
  EXPECT_EQ(Valore("UBICAZIONE", "ART003", "ROS"), "B01");
  EXPECT_EQ(Valore("QUANTITAPRESENTE", "ART002"), "999");  // not listed
}

TEST_F(RiparaTest, ProgressShownOnATerminal) {
  const std::string testo =
      EseguiSuTerminale({"--database", demo_.CompanyFile(), "--magazzino", "1", "ART001", "ART003:ROS"});
  // The terminal turns each newline into a carriage return and newline and mixes the two outputs,
  // so the test looks for fragments, not whole lines.
  EXPECT_NE(testo.find("[1/2] ART001"), std::string::npos) << testo;
  EXPECT_NE(testo.find("[2/2] ART003:ROS"), std::string::npos) << testo;
  EXPECT_NE(testo.find("ART001\tID 4\tpresente 100"), std::string::npos) << testo;
}

TEST_F(RiparaTest, WithoutArticlesEveryArticleWithMovements) {
  // An article with an open customer order and no stock movement at all: its
  // order column needs repairing too.
  Exec(db_, "INSERT INTO MOVORD (ID, MAGAZZINO, CAUSALE, DATA, CODICEARTICOLO, QUANTITAORDINATA, QUANTITAEVASA) "
            "VALUES (990001, 1, 'OC', DATE '2025-03-01', 'SOLO-ORDINE', 7, 2)");
  Esito esito = Esegui({"--database", demo_.CompanyFile(), "--magazzino", "1"}, demo_.Folder());
  ASSERT_EQ(esito.codice, 0) << esito.err;
  // UNION drops duplicates, so an article with both movements and orders counts once, and COALESCE
  // counts a null and an empty extension as one article.
  const std::string articoli = QueryText(
      db_, "SELECT COUNT(*) FROM (SELECT CODICEARTICOLO, COALESCE(ESTENSIONECODICEART, '') AS E "
           "FROM MOVMAG WHERE MAGAZZINO = 1 UNION SELECT CODICEARTICOLO, COALESCE(ESTENSIONECODICEART, '') "
           "FROM MOVORD WHERE MAGAZZINO = 1) AS ARTICOLI");
  // Ordered 7 less delivered 2.
  EXPECT_EQ(Valore("ORDINICLI", "SOLO-ORDINE"), "5");
  EXPECT_EQ(Valore("QUANTITAPRESENTE", "SOLO-ORDINE"), "0");
  EXPECT_EQ(std::to_string(Righe(esito.out).size()), articoli) << esito.out;
  EXPECT_EQ(Valore("QUANTITAPRESENTE", "ART001"), "100");
  EXPECT_EQ(Valore("QUANTITAPRESENTE", "ART002"), "14");
  EXPECT_EQ(Valore("QUANTITAPRESENTE", "ART003", "BLU"), "12");
  EXPECT_EQ(Valore("QUANTITAPRESENTE", "KEPO-1234A"), "24");
}

TEST_F(RiparaTest, FailureWritesNothingAndShowsFirebirdsMessage) {
  Transaction blocco(db_, {Tpb::concurrency, Tpb::nowait});
  blocco.Start();
  {
    // Assigning the column to itself changes no value, but the uncommitted row version makes
    // another transaction's update of the row conflict. ART001 comes first in the list, so the
    // tool fails with one article already behind it.
    Statement s(db_, blocco, "UPDATE PROGMAG SET UBICAZIONE = UBICAZIONE WHERE CODICE = 'ART003' AND ESTENSIONE = 'ROS'");
    s.Execute();
  }
  Esito esito = Esegui({"--database", demo_.CompanyFile(), "--magazzino", "1", "ART001", "ART003:ROS", "ART002"},
                       demo_.Folder());
  blocco.Rollback();
  EXPECT_EQ(esito.codice, 1);
  // Even ART001, which precedes the failure, must not be reported, so article lines may appear
  // only once the whole list is written.
  EXPECT_EQ(esito.out, "");
  EXPECT_NE(esito.err.find("all'articolo ART003:ROS, nessun articolo scritto"), std::string::npos) << esito.err;
  EXPECT_NE(esito.err.find("update conflicts with concurrent update"), std::string::npos) << esito.err;
  EXPECT_EQ(Valore("QUANTITAPRESENTE", "ART001"), "999");
}

TEST(RicalcolaToolTest, MissingDatabaseShowsFirebirdsMessage) {
  TestDatabaseFolder cartella;
  Esito esito = Esegui({"--database", cartella.File("manca.fdb"), "--magazzino", "1"}, cartella.Path());
  EXPECT_EQ(esito.codice, 1);
  EXPECT_NE(esito.err.find("corvan-ricalcola: I/O error during \"open\" operation"), std::string::npos) << esito.err;
}

}  // namespace
}  // namespace corvan::test
