// Numbers of new delivery notes: the rule on its own, every numbering mode of a
// line on the demo company (order ORC00001 delivers into line DT, cleared of
// its notes first), the per-line lock, and simultaneous creations.

#include "agents/fastddt/NumerazioneDDT.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "FastDDTDiProva.h"
#include "agents/fastddt/TAgentFastDDT.h"
#include "base/Text.h"

namespace corvan {
namespace {

using test::FastDDTDiProva;

// --- the rule ---------------------------------------------------------------

struct SuccessivoCase {
  const char* name;
  const char* ultimo;  // nullptr: no note in the range
  // Width of the counter, filled with zeros on the left; a counter that needs more digits is not
  // cut.
  int cifre;
  // When not empty it replaces whatever followed the last counter; when empty the old suffix is
  // carried over.
  const char* estensione;
  const char* numero;
};
void PrintTo(const SuccessivoCase& c, std::ostream* os) { *os << c.name; }

// In "0041A" with four digits the counter is 0041 and the suffix A; the next is 42, padded to
// 0042, and A is put back because no extension is given. NotCutHere gives 16 characters:
// shortening is left to TagliaNumeroDDT.
const SuccessivoCase kSuccessivi[] = {
    {"FirstOfRange", nullptr, 6, "/B", "000001/B"},
    {"NextWithExtension", "000041/B", 6, "/B", "000042/B"},
    {"ExtensionReplacesSuffix", "000041/A", 6, "/B", "000042/B"},
    {"SuffixCarriedOver", "0041A", 4, "", "0042A"},
    {"CounterOutgrowsDigits", "9999", 4, "", "10000"},
    {"ShortLastNumber", "7", 4, "", "0008"},
    {"NotCutHere", nullptr, 10, "/ABCDE", "0000000001/ABCDE"},
};

class NumeroSuccessivoTest : public ::testing::TestWithParam<SuccessivoCase> {};

TEST_P(NumeroSuccessivoTest, Next) {
  const SuccessivoCase& c = GetParam();
  // An empty optional means that the range has no note yet, which is different from a note whose
  // number is an empty text.
  std::optional<std::string> ultimo;
  if (c.ultimo) ultimo = c.ultimo;
  EXPECT_EQ(NumeroSuccessivo(ultimo, c.cifre, c.estensione), c.numero);
}

INSTANTIATE_TEST_SUITE_P(Cases, NumeroSuccessivoTest, ::testing::ValuesIn(kSuccessivi),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NumeroSuccessivo, CounterThatIsNotANumberFails) {
  // All four characters belong to the counter, and the A among them makes it unreadable; the rule
  // throws rather than starting again from 1.
  EXPECT_THROW(NumeroSuccessivo(std::string("00A1"), 4, ""), NotAnInteger);
}

TEST(TagliaNumeroDDT, KeepsTwelveCharacters) {
  // Ten digits, the slash and the first letter of the extension make twelve.
  EXPECT_EQ(TagliaNumeroDDT("0000000001/ABCDE"), "0000000001/A");
  EXPECT_EQ(TagliaNumeroDDT("0042A"), "0042A");
}

// --- every mode of a line, through a new note --------------------------------

struct ModoCase {
  const char* name;
  // Columns not named here keep the demo's values, so a case sets only what it depends on.
  const char* linea;  // SET clause of LINEE for DT
  const char* note;   // earlier notes of DT: "number@date-expression;..." (date may be NULL)
  const char* numero; // of the new note; "" when the creation must fail
};
void PrintTo(const ModoCase& c, std::ostream* os) { *os << c.name; }

// Also used by the simultaneous creations below, so a change here alters both tests.
const char kAnnuale[] = "ABILITANUMERATORE=0, NOMENUMERATORE=NULL, INCREMENTONUMDOCDATAPIUREC=0";
const char kDataRecente[] = "ABILITANUMERATORE=0, NOMENUMERATORE=NULL, INCREMENTONUMDOCDATAPIUREC=1";

// YearlyTextOrder takes the highest number, 0010, not the last one inserted, 0008. In LatestDate
// the note of yesterday, 0007, wins over the higher 0009 of five days ago, and the undated 0003
// comes last, so the next is 0008. Generator ignores the existing 000041/G and starts at its own
// first value.
const ModoCase kModi[] = {
    {"YearlyNext", "NCIFRENUMDOC=6, ESTENSIONENUMERAZIONE='/B', ABILITANUMERATORE=0, INCREMENTONUMDOCDATAPIUREC=0",
     "000041/B@CURRENT_DATE;000099/B@DATEADD(-1 YEAR TO CURRENT_DATE)", "000042/B"},
    {"YearlyFirstOfYear", "NCIFRENUMDOC=6, ESTENSIONENUMERAZIONE='/B'", "000099/B@DATEADD(-1 YEAR TO CURRENT_DATE)",
     "000001/B"},
    {"YearlyTextOrder", "NCIFRENUMDOC=4", "0009@CURRENT_DATE;0010@CURRENT_DATE;0008@CURRENT_DATE", "0011"},
    {"SuffixCarriedOver", "NCIFRENUMDOC=4, ESTENSIONENUMERAZIONE=NULL", "0041A@CURRENT_DATE", "0042A"},
    {"DigitsMissingMeansFour", "NCIFRENUMDOC=NULL", "0041@CURRENT_DATE", "0042"},
    {"CutAtTwelve", "NCIFRENUMDOC=10, ESTENSIONENUMERAZIONE='/ABCDE'", "", "0000000001/A"},
    {"DigitsZero", "NCIFRENUMDOC=0, ESTENSIONENUMERAZIONE='/X', INCREMENTONUMDOCDATAPIUREC=1", "1/X@CURRENT_DATE",
     "1/X"},
    {"Generator", "NCIFRENUMDOC=6, ESTENSIONENUMERAZIONE='/G', ABILITANUMERATORE=1, NOMENUMERATORE='NUMDDTG'",
     "000041/G@CURRENT_DATE", "000001/G"},
    {"GeneratorWithoutNameIsYearly", "ABILITANUMERATORE=1, NOMENUMERATORE=NULL", "0005@CURRENT_DATE", "0006"},
    {"LatestDate", kDataRecente, "0009@CURRENT_DATE-5;0007@CURRENT_DATE-1;0003@NULL", "0008"},
    {"LatestDateUndatedOnly", kDataRecente, "0003@NULL", "0004"},
    {"LatestDateNoNote", kDataRecente, "", "0001"},
    {"YearlyNoNote", kAnnuale, "", "0001"},
    {"PreviousNotANumber", kAnnuale, "00A1@CURRENT_DATE", ""},
};

class FastDDTModoTest : public ::testing::Test,
                        public FastDDTDiProva,
                        public ::testing::WithParamInterface<ModoCase> {};

TEST_P(FastDDTModoTest, NumberOfTheNewNote) {
  const ModoCase& c = GetParam();
  // The demo's own note goes first, so the case's notes are the whole history of the line.
  Esegui("DELETE FROM DDT WHERE LINEA='DT'");
  Esegui(std::string("UPDATE LINEE SET ") + c.linea + " WHERE NOME='DT'");
  // Ids from 101 upwards stay clear of the low ones the agent draws from its generator, and they
  // also make the SERDOC values, P101 and so on, unique.
  int id = 100;
  std::string note = c.note;
  for (std::size_t da = 0; da < note.size();) {
    std::size_t fine = note.find(';', da);
    if (fine == std::string::npos) fine = note.size();
    const std::string voce = note.substr(da, fine - da);
    const std::size_t at = voce.find('@');
    ++id;
    // The number is quoted but the date is pasted in as an SQL expression, which is what lets a
    // case write CURRENT_DATE-5 or NULL.
    Esegui("INSERT INTO DDT (ID, SERDOC, LINEA, NDOCUMENTO, DATADOCUMENTO) VALUES (" + std::to_string(id) +
           ", 'P" + std::to_string(id) + "', 'DT', '" + voce.substr(0, at) + "', " + voce.substr(at + 1) + ")");
    da = fine + 1;
  }
  // The count varies with the notes of the case, so a failed creation is checked against this
  // value and not a fixed one.
  const int prima = Conta("SELECT COUNT(*) FROM DDT");

  auto request = CreaDDT("ORC00001");
  auto r = TAgentFastDDT().InputDocCreaDDT(request);
  if (std::string(c.numero).empty()) {
    EXPECT_EQ(r.Status, "-1");
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM DDT"), prima);
    return;
  }
  ASSERT_EQ(r.Status, "1") << r.Messaggio;
  EXPECT_EQ(Valore("SELECT NDOCUMENTO FROM DDT WHERE ID=" + std::to_string(r.IdDDT)), c.numero);
}

INSTANTIATE_TEST_SUITE_P(Cases, FastDDTModoTest, ::testing::ValuesIn(kModi),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the lock ---------------------------------------------------------------

// Turns of these tests are held in this process only.
TurnPlace NelProcesso() {
  TurnPlace luogo;
  luogo.reason = "numbering test: turns within the process";
  return luogo;
}

TEST(BloccoNumerazioneDDT, SecondHolderOfALineWaitsAtMostItsBound) {
  // Stays held to the end of the test, so the four attempts below, beginning with the one that
  // must fail, all run against a taken line.
  BloccoNumerazioneDDT primo("db", NelProcesso(), "DT");
  constexpr std::chrono::milliseconds kLimite{50};
  // A steady clock is not moved by changes of the system time, so the measured wait can be
  // trusted.
  const auto inizio = std::chrono::steady_clock::now();
  EXPECT_THROW(BloccoNumerazioneDDT("db", NelProcesso(), "DT", kLimite), NumerazioneOccupata);
  // It gave up only after waiting its whole bound for the line.
  EXPECT_GE(std::chrono::steady_clock::now() - inizio, kLimite);
  // Another line, or the same line in another database, is taken at once although the first lock
  // is still held: the lock is kept per database and line.
  BloccoNumerazioneDDT altraLinea("db", NelProcesso(), "DTG", std::chrono::milliseconds(50));
  BloccoNumerazioneDDT altroDatabase("db2", NelProcesso(), "DT", std::chrono::milliseconds(50));
}

TEST(BloccoNumerazioneDDT, ReleasedLineIsTakenByTheWaiter) {
  // Held through a pointer so that the other thread can release it in the middle of the test.
  auto primo = std::make_unique<BloccoNumerazioneDDT>("db", NelProcesso(), "DT");
  std::thread rilascio([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    primo.reset();
  });
  // The limit of 5000 ms is far above the 50 ms until release, so a slow machine does not turn a
  // correct wait into a failure.
  EXPECT_NO_THROW(BloccoNumerazioneDDT("db", NelProcesso(), "DT", std::chrono::milliseconds(5000)));
  rilascio.join();
}

// --- simultaneous creations ---------------------------------------------------

class FastDDTConcorrenzaTest : public ::testing::Test,
                               public FastDDTDiProva,
                               public ::testing::WithParamInterface<const char*> {};

// Terminals creating notes on one line at the same moment, each with its own
// agent and attachment: every number is different and they follow each other.
TEST_P(FastDDTConcorrenzaTest, NumbersAreDistinctAndConsecutive) {
  Esegui("DELETE FROM DDT WHERE LINEA='DT'");
  Esegui(std::string("UPDATE LINEE SET ") + GetParam() + " WHERE NOME='DT'");
  constexpr int kTerminali = 6;
  // Agents are built before the barrier, so the threads leave it together and the creations really
  // overlap.
  std::barrier partenza(kTerminali);
  // Sized beforehand, with one slot per thread, so the threads write without a lock.
  std::vector<std::string> esiti(kTerminali);
  std::vector<std::thread> terminali;
  for (int i = 0; i < kTerminali; ++i) {
    terminali.emplace_back([&, i] {
      auto request = CreaDDT("ORC00001");
      TAgentFastDDT agent;
      partenza.arrive_and_wait();
      auto r = agent.InputDocCreaDDT(request);
      esiti[i] = r.Status + " " + r.Messaggio;
    });
  }
  for (auto& t : terminali) t.join();
  // A success is status 1, a space and an empty message; any error text shows up in the
  // difference.
  for (const std::string& e : esiti) EXPECT_EQ(e, "1 ");

  Database& db = Db();
  // A set drops duplicates, so two notes with one number would leave fewer than six entries and
  // fail the comparison.
  std::set<std::string> numeri;
  // The generator stands at 1, so six creations take ids 2 to 7; id 1 was deleted above and gives
  // an empty text, which is skipped.
  for (int id = 1; id <= kTerminali + 1; ++id) {
    std::string n = test::QueryText(db, "SELECT NDOCUMENTO FROM DDT WHERE LINEA='DT' AND ID=" + std::to_string(id));
    if (!n.empty()) numeri.insert(n);
  }
  std::set<std::string> attesi;
  for (int n = 1; n <= kTerminali; ++n) attesi.insert(ZeriASinistra(n, 4));
  EXPECT_EQ(numeri, attesi);
}

// The parameters are SQL text and cannot serve as test names, so the position names them and must
// follow the order of the values.
INSTANTIATE_TEST_SUITE_P(Modes, FastDDTConcorrenzaTest, ::testing::Values(kAnnuale, kDataRecente),
                         [](const auto& info) { return info.index == 0 ? "Yearly" : "LatestDate"; });

// Another program commits a note with the number just derived, before the
// creating operation commits: the number is derived again.
class FastDDTNumeroRipresoTest : public ::testing::Test, public FastDDTDiProva {};

TEST_F(FastDDTNumeroRipresoTest, NumberTakenMeanwhileByAnotherProgramIsDerivedAgain) {
  Esegui("DELETE FROM DDT WHERE LINEA='DT'");
  auto request = CreaDDT("ORC00001");
  int pause = 0;
  auto r = TAgentFastDDT([&] {
             ++pause;
             // Goes through the fixture's own connection without taking the line's numbering lock,
             // as a foreign program would. With the line cleared, 0001 is the number the agent has
             // just derived; SERDOC ALTRO keeps the clash to the number alone.
             Esegui("INSERT INTO DDT (ID, SERDOC, LINEA, NDOCUMENTO, DATADOCUMENTO) "
                    "VALUES (900, 'ALTRO', 'DT', '0001', CURRENT_DATE)");
           }).InputDocCreaDDT(request);
  // Exactly one call also shows that the callback is not run again for the second derivation.
  ASSERT_EQ(pause, 1) << "the other program's note went in between the number and the commit";
  ASSERT_EQ(r.Status, "1") << r.Messaggio;
  EXPECT_EQ(Valore("SELECT NDOCUMENTO FROM DDT WHERE ID=" + std::to_string(r.IdDDT)), "0002");
}

}  // namespace
}  // namespace corvan
