// The repair command corvan-premov, run as a separate process on a test
// company database.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "stock/PreMovDiProva.h"
#include "support/TestDatabaseFolder.h"

namespace corvan::test {
namespace {

namespace fs = std::filesystem;

struct Uscita {
  // Stays -1 when the process could not be started or waited for, or was ended by a signal, so it
  // never equals a real exit status.
  int stato = -1;
  std::string out;
  std::string err;
};

// Runs the command with its output and errors in files of `cartella`.
Uscita Lancia(const std::vector<std::string>& argomenti, const fs::path& cartella) {
  // The build defines CORVAN_BINARY_DIR, so the command tested is the one just built, not one
  // found on the path.
  const std::string programma = std::string(CORVAN_BINARY_DIR) + "/corvan-premov";
  const fs::path out = cartella / "premov.out", err = cartella / "premov.err";
  // Holds pointers into the strings above and into the arguments, which stay alive until the call
  // ends. It is filled before the fork, leaving little for the child to do, and execv needs the
  // closing null.
  std::vector<const char*> argv{programma.c_str()};
  for (const std::string& a : argomenti) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  const pid_t figlio = fork();
  if (figlio == 0) {
    // Empty standard input, so the command cannot hang waiting for a terminal.
    const int in = open("/dev/null", O_RDONLY);
    // Truncation matters because some tests run the command twice in one folder and would
    // otherwise read leftovers of the first run.
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Exit status 126 marks a failed redirection and 127 a failed exec, as shells do. _exit ends
    // the child without running exit handlers or flushing buffers copied from the test process.
    if (in < 0 || o < 0 || e < 0 || dup2(in, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(126);
    // Returns only on failure. The cast is there because the signature of execv predates const.
    execv(programma.c_str(), const_cast<char* const*>(argv.data()));
    _exit(127);
  }
  Uscita u;
  int stato = 0;
  if (figlio < 0 || waitpid(figlio, &stato, 0) != figlio) return u;
  u.stato = WIFEXITED(stato) ? WEXITSTATUS(stato) : -1;
  // Reads the file unchanged, line endings included. It is called after the child has ended, so
  // the text is complete; a file that was never created gives an empty string.
  auto leggi = [](const fs::path& f) {
    std::ifstream in(f, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  u.out = leggi(out);
  u.err = leggi(err);
  return u;
}

// --- Arguments refused before any database is touched ---

struct ArgomentiCase {
  std::string name;
  std::vector<std::string> argomenti;
  // Text expected right after the program name on standard error.
  std::string messaggio;
};
void PrintTo(const ArgomentiCase& c, std::ostream* os) { *os << c.name; }

// The cases with a single mistake keep the other options valid, so the message can only come from
// the one under test. Numbers must be whole, so 5a is refused rather than read as 5, and kinds are
// case-sensitive here too.
const ArgomentiCase kArgomentiCases[] = {
    {"NoArguments", {}, "manca --database"},
    {"NoDocument", {"--database", "x.fdb", "--magazzino", "1"}, "manca --documento"},
    {"NoWarehouse", {"--database", "x.fdb", "--documento", "5"}, "manca --magazzino"},
    {"WarehouseNotANumber", {"--database", "x.fdb", "--documento", "5", "--magazzino", "uno"},
     "--magazzino vuole un numero intero da 0 a 2147483647"},
    {"DocumentNotANumber", {"--database", "x.fdb", "--documento", "5a", "--magazzino", "1"},
     "--documento vuole un numero intero"},
    {"UnknownKind", {"--database", "x.fdb", "--documento", "5", "--magazzino", "1", "--linea", "ddt"},
     "--linea vuole DDT, DDTCAR, CORRISP, FATTURE o FATTURECAR"},
    {"SwitchWithValue", {"--database", "x.fdb", "--documento", "5", "--magazzino", "1", "--solo-analisi=1"},
     "--solo-analisi non vuole un valore"},
    {"Positional", {"--database", "x.fdb", "--documento", "5", "--magazzino", "1", "ART"}, "argomento inatteso: ART"},
    {"OptionTwice", {"--database", "x.fdb", "--documento", "5", "--documento", "6", "--magazzino", "1"},
     "--documento indicata due volte"},
};

class PreMovArgomentiTest : public ::testing::TestWithParam<ArgomentiCase> {};

TEST_P(PreMovArgomentiTest, RefusedWithUsage) {
  TestDatabaseFolder cartella;
  const Uscita u = Lancia(GetParam().argomenti, cartella.Path());
  // Status 2 is kept for wrong arguments; failures while working on a document give 1.
  EXPECT_EQ(u.stato, 2) << u.err;
  EXPECT_NE(u.err.find("corvan-premov: " + GetParam().messaggio), std::string::npos) << u.err;
  EXPECT_NE(u.err.find("uso: corvan-premov"), std::string::npos) << u.err;
  EXPECT_EQ(u.out, "");
}

INSTANTIATE_TEST_SUITE_P(Argomenti, PreMovArgomentiTest, ::testing::ValuesIn(kArgomentiCases),
                         [](const auto& info) { return info.param.name; });

// --- Runs on a document ---

// Delivery note 5 of series VX (no linked warehouse) with rows of ART and
// VAR/ROS; warehouse 1 given on the command line.
class PreMovComandoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestaDoc testa;
    testa.linea = "VX";
    RigaDoc a;
    RigaDoc b;
    b.nriga = 2;
    b.codice = "VAR";
    b.estensione = "ROS";
    m_.Documento("DDT", testa, {a, b});
  }
  // Hides the free function of the same name, so the body and the tests must write test::Lancia to
  // reach it. Files go to the folder of the test database.
  Uscita Lancia(std::vector<std::string> altri) {
    std::vector<std::string> argomenti{"--database", m_.Demo().CompanyFile(), "--documento", "5", "--magazzino", "1"};
    argomenti.insert(argomenti.end(), altri.begin(), altri.end());
    return test::Lancia(argomenti, m_.Demo().Folder());
  }
  // Splits at newlines and drops whatever follows the last one, so an unterminated line is not
  // counted: a text of one full line and a fragment gives one entry.
  static std::vector<std::string> Righe(const std::string& testo) {
    std::vector<std::string> righe;
    std::size_t inizio = 0;
    for (std::size_t fine; (fine = testo.find('\n', inizio)) != std::string::npos; inizio = fine + 1)
      righe.push_back(testo.substr(inizio, fine - inizio));
    return righe;
  }

  PreMovDiProva m_;
};

TEST_F(PreMovComandoTest, RebuildsOneLinePerStepThenFindsNothingToDo) {
  // The command has to find and remove this movement although it lies on a warehouse other than
  // the one given.
  m_.MovimentoDocumento(900, 5, "VX", "PSV", 2, "ART", std::nullopt, 9, 1);  // stale, on warehouse 2
  const long long generatore = m_.Generatore();
  Uscita u = Lancia({});
  ASSERT_EQ(u.stato, 0) << u.err;
  const std::string oggi = Date::Today().ToIso();
  const auto righe = Righe(u.out);
  // Analysis, cancellation, creation and recalculation, in the order they ran.
  ASSERT_EQ(righe.size(), 4u) << u.out;
  EXPECT_EQ(righe[0], "analisi: 0 (pre-movimenti assenti o diversi dal documento)");
  EXPECT_EQ(righe[1], "annullati: 1 pre-movimento: ID 900 ART magazzino 2");
  EXPECT_EQ(righe[2], "creati: 2 pre-movimenti: ID " + std::to_string(generatore + 1) + " riga 1 ART magazzino 1, ID " +
                          std::to_string(generatore + 2) + " riga 2 VAR:ROS magazzino 1");
  // Merges the recalculations of both steps: warehouse 1 for the new movements, warehouse 2 for
  // the removed one, each with its own opening and start date.
  EXPECT_EQ(righe[3], "ricalcolati: magazzino 1 apertura 2 dal 2025-01-01 al " + oggi +
                          ": ART, VAR:ROS; magazzino 2 apertura 3 dal 2026-01-01 al " + oggi + ": ART");
  EXPECT_EQ(m_.MovimentiDocumento(5).size(), 2u);
  EXPECT_EQ(m_.ValoreProgressivo("QPRESCARICATA", 1, 2, "ART"), "2");
  // Zero rather than 9, so the removed movement no longer counts on its old warehouse.
  EXPECT_EQ(m_.ValoreProgressivo("QPRESCARICATA", 2, 3, "ART"), "0");

  // Running again is harmless: the analysis answers 1 and its line is the whole output.
  u = Lancia({});
  ASSERT_EQ(u.stato, 0) << u.err;
  EXPECT_EQ(u.out, "analisi: 1 (i pre-movimenti rispecchiano il documento)\n");
}

TEST_F(PreMovComandoTest, OnlyAnalysisWritesNothing) {
  // The switch stops the command after the analysis, even though the result 0 would otherwise
  // start a rebuild.
  const Uscita u = Lancia({"--solo-analisi", "--linea", "DDT"});
  ASSERT_EQ(u.stato, 0) << u.err;
  EXPECT_EQ(u.out, "analisi: 0 (pre-movimenti assenti o diversi dal documento)\n");
  EXPECT_TRUE(m_.MovimentiDocumento(5).empty());
}

TEST_F(PreMovComandoTest, NoCausalAndNoDocument) {
  Exec(m_.Db(), "UPDATE DDT SET TIPODOCUMENTO = 'TSENZA' WHERE ID = 5");
  Uscita u = Lancia({});
  // A type without a causal is an ordinary outcome with status 0, unlike the missing document
  // below.
  EXPECT_EQ(u.stato, 0) << u.err;
  EXPECT_EQ(u.out, "analisi: -1 (il tipo del documento non ha causale di pre-movimento)\n");

  // Called through the free function because the helper fixes document 5. It also covers the form
  // of an option joined to its value by an equals sign.
  u = test::Lancia({"--database", m_.Demo().CompanyFile(), "--documento", "6", "--magazzino", "1", "--linea=DDTCAR"},
                   m_.Demo().Folder());
  EXPECT_EQ(u.stato, 1);
  EXPECT_EQ(u.out, "");
  EXPECT_EQ(u.err, "corvan-premov: documento DDTCAR 6 non trovato\n");
}

TEST_F(PreMovComandoTest, FailedCreationLeavesTheCancellationAndSaysSo) {
  m_.MovimentoDocumento(900, 5, "VX", "PSV", 1, "ART", std::nullopt, 9, 1);
  // The insert of the second row is refused; the cancellation is not affected.
  Exec(m_.Db(), "ALTER TABLE MOVMAG ADD CONSTRAINT PROVA_QUANTITA CHECK (QUANTITA < 1000)");
  // Quantity 5000 breaks the constraint just added, while movement 900 with its 9 satisfied it.
  Exec(m_.Db(), "UPDATE RIGHEDDT SET QUANTITAINCIFRE = 5000 WHERE NRIGA = 2");
  Uscita u = Lancia({});
  EXPECT_EQ(u.stato, 1);
  const auto righe = Righe(u.out);
  // There is no line for the creation, but the steps already committed are still reported.
  ASSERT_EQ(righe.size(), 3u) << u.out;
  EXPECT_EQ(righe[1], "annullati: 1 pre-movimento: ID 900 ART magazzino 1");
  // Just the start is compared, as the rest of the line holds dates.
  EXPECT_EQ(righe[2].rfind("ricalcolati: magazzino 1 apertura 2 ", 0), 0u) << righe[2];
  // The component's message has a carriage return after the document number; on standard error a
  // newline stands there.
  EXPECT_NE(u.err.find("corvan-premov: Errore interno durante la pre-movimentazione dell'ID DDT 5\n"), std::string::npos)
      << u.err;
  EXPECT_NE(u.err.find("rilanciare il comando"), std::string::npos) << u.err;
  EXPECT_TRUE(m_.MovimentiDocumento(5).empty());

  // With the obstacle gone, a plain second run completes the work from the state the failed one
  // left, as its message suggests.
  Exec(m_.Db(), "ALTER TABLE MOVMAG DROP CONSTRAINT PROVA_QUANTITA");
  u = Lancia({});
  ASSERT_EQ(u.stato, 0) << u.err;
  EXPECT_EQ(m_.MovimentiDocumento(5).size(), 2u);
}

TEST(PreMovToolTest, MissingDatabaseShowsFirebirdsMessage) {
  TestDatabaseFolder cartella;
  const Uscita u =
      Lancia({"--database", cartella.File("manca.fdb"), "--documento", "1", "--magazzino", "1"}, cartella.Path());
  // Status 1 and not 2: the arguments are well formed, and the failure comes from opening the
  // database.
  EXPECT_EQ(u.stato, 1);
  EXPECT_NE(u.err.find("corvan-premov: I/O error during \"open\" operation"), std::string::npos) << u.err;
}

}  // namespace
}  // namespace corvan::test
