// Location assignment on the demo company: warehouse 1, latest opening period 2,
// where ART001 has a progressive row.

#include "agents/posizarticoli/TAgentPosizArticoli.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "db/Statement.h"
#include "db/Transaction.h"
#include "support/DemoDatabases.h"

namespace corvan {
namespace {

using test::DemoDatabases;
using test::Exec;
using test::QueryText;

// One lookup: current is the text held in UBICAZIONE, requested the location asked for, and
// present the answer expected from UbicazionePresente.
struct MembershipCase {
  const char* name;
  const char* current;
  const char* requested;
  bool present;
};
void PrintTo(const MembershipCase& c, std::ostream* os) { *os << c.name; }

// The rows pin down when the text counts as a list. A comma after the first character splits it,
// and then only single pieces match: "A01,B02" contains "B02" but not "A01,B02". Without such a
// comma the whole text is compared, so ",A01" matches ",A01" and not "A01", while ",A01,B02" is
// split and does contain "A01". Pieces are compared exactly, with case and blanks counting, and an
// empty piece matches an empty request.
const MembershipCase kMembership[] = {
    {.name = "single_equal", .current = "A01", .requested = "A01", .present = true},
    {.name = "single_other", .current = "A01", .requested = "A0", .present = false},
    {.name = "list_first", .current = "A01,B02", .requested = "A01", .present = true},
    {.name = "list_last", .current = "A01,B02", .requested = "B02", .present = true},
    {.name = "list_whole_is_not_a_piece", .current = "A01,B02", .requested = "A01,B02", .present = false},
    {.name = "case_counts", .current = "A01,B02", .requested = "b02", .present = false},
    {.name = "no_trimming", .current = "A01, B02", .requested = "B02", .present = false},
    {.name = "empty_piece_matches_empty", .current = "A01,,B02", .requested = "", .present = true},
    {.name = "leading_comma_only_compares_whole", .current = ",A01", .requested = "A01", .present = false},
    {.name = "leading_comma_whole", .current = ",A01", .requested = ",A01", .present = true},
    {.name = "leading_and_later_comma_split", .current = ",A01,B02", .requested = "A01", .present = true},
};

class MembershipTest : public ::testing::TestWithParam<MembershipCase> {};

TEST_P(MembershipTest, Decides) {
  const auto& c = GetParam();
  EXPECT_EQ(TAgentPosizArticoli::UbicazionePresente(c.current, c.requested), c.present);
}

// The case name becomes part of the test name. GoogleTest accepts only letters, digits and
// underscores there and needs each name to be unique, which binds new rows too.
INSTANTIATE_TEST_SUITE_P(Cases, MembershipTest, ::testing::ValuesIn(kMembership),
                         [](const auto& info) { return std::string(info.param.name); });

// One call of AssegnaUbicazione with the state before and after it. The article requested may be
// an unknown one, but current and stored are those of ART001, so a refused request also shows that
// the row was left alone.
struct AssignCase {
  const char* name;
  const char* article;
  const char* current;  // nullptr: NULL
  const char* requested;
  // These matter only when the row already holds some other location. With neither set the answer
  // is -4 and a question, with aggiungi the location is appended, and with sostituisci it takes
  // the place of the old text. Replacing wins when both are set.
  bool sostituisci, aggiungi;
  const char* status;
  const char* messaggio;
  const char* stored;  // UBICAZIONE of ART001 afterwards
  // The log keeps the location as it was requested, so it can differ from stored, which is the
  // joined and possibly cut text.
  const char* logged;  // UBICAZIONE of the new log row, nullptr when none
};
void PrintTo(const AssignCase& c, std::ostream* os) { *os << c.name; }

// Stored text is cut to twelve characters: "A01,B02,C03" plus ",D04" would be fifteen, so
// "A01,B02,C03," remains, with its last comma. The log row still says "D04". In
// whole_list_requested the text is not a piece of the list, so it passes the -3 check; replacing
// the list with itself answers 1 but adds no log row.
const AssignCase kAssign[] = {
    {.name = "no_progressive_row",
     .article = "NONESISTE",
     .current = "A01",
     .requested = "B02",
     .sostituisci = false,
     .aggiungi = false,
     .status = "-2",
     .messaggio = "Articolo non trovato, verificare anche progressivi su PROGMAG",
     .stored = "A01",
     .logged = nullptr},
    {.name = "empty_gets_it",
     .article = "ART001",
     .current = "",
     .requested = "B02",
     .sostituisci = false,
     .aggiungi = false,
     .status = "1",
     .messaggio = "",
     .stored = "B02",
     .logged = "B02"},
    {.name = "null_gets_it",
     .article = "ART001",
     .current = nullptr,
     .requested = "B02",
     .sostituisci = false,
     .aggiungi = false,
     .status = "1",
     .messaggio = "",
     .stored = "B02",
     .logged = "B02"},
    {.name = "same_single",
     .article = "ART001",
     .current = "A01",
     .requested = "A01",
     .sostituisci = false,
     .aggiungi = false,
     .status = "-3",
     .messaggio = "L'articolo si trova già nella posizione assegnata",
     .stored = "A01",
     .logged = nullptr},
    {.name = "piece_of_list",
     .article = "ART001",
     .current = "A01,B02",
     .requested = "B02",
     .sostituisci = false,
     .aggiungi = false,
     .status = "-3",
     .messaggio = "L'articolo si trova già nella posizione assegnata",
     .stored = "A01,B02",
     .logged = nullptr},
    {.name = "whole_list_requested",
     .article = "ART001",
     .current = "A01,B02",
     .requested = "A01,B02",
     .sostituisci = true,
     .aggiungi = false,
     .status = "1",
     .messaggio = "",
     .stored = "A01,B02",
     .logged = nullptr},
    {.name = "ask_confirmation",
     .article = "ART001",
     .current = "A01,B02",
     .requested = "C03",
     .sostituisci = false,
     .aggiungi = false,
     .status = "-4",
     .messaggio = "Confermare cambio ubicazione da A01,B02 a C03?",
     .stored = "A01,B02",
     .logged = nullptr},
    {.name = "add",
     .article = "ART001",
     .current = "A01,B02",
     .requested = "C03",
     .sostituisci = false,
     .aggiungi = true,
     .status = "1",
     .messaggio = "",
     .stored = "A01,B02,C03",
     .logged = "C03"},
    {.name = "add_cut_to_twelve",
     .article = "ART001",
     .current = "A01,B02,C03",
     .requested = "D04",
     .sostituisci = false,
     .aggiungi = true,
     .status = "1",
     .messaggio = "",
     .stored = "A01,B02,C03,",
     .logged = "D04"},
    {.name = "both_flags_replace",
     .article = "ART001",
     .current = "A01",
     .requested = "B02",
     .sostituisci = true,
     .aggiungi = true,
     .status = "1",
     .messaggio = "",
     .stored = "B02",
     .logged = "B02"},
    {.name = "long_request_cut_log_whole",
     .article = "ART001",
     .current = "",
     .requested = "SCAFFALE-12-RIPIANO-3",
     .sostituisci = false,
     .aggiungi = false,
     .status = "1",
     .messaggio = "",
     .stored = "SCAFFALE-12-",
     .logged = "SCAFFALE-12-RIPIANO-3"},
};

class AssignTest : public ::testing::TestWithParam<AssignCase> {
 protected:
  // Declared before db_ because db_ is opened from it; members are also destroyed in reverse, so
  // the connection closes before the databases go. GoogleTest builds a new fixture for each case,
  // so no case sees the row another one left.
  DemoDatabases demo_;
  Database db_ = demo_.OpenCompany();
};

TEST_P(AssignTest, Assigns) {
  const auto& c = GetParam();
  // Sets the starting value of the period 2 row only. A null current becomes the bare word NULL
  // and an empty one becomes '', two different states that must both count as free.
  Exec(db_, std::string("UPDATE PROGMAG SET UBICAZIONE = ") + (c.current ? "'" + std::string(c.current) + "'" : "NULL") +
                " WHERE MAGAZZINO = 1 AND IDAPERTURA = 2 AND CODICE = 'ART001'");
  // Only the growth of the log is checked, so rows already in the demo data do not matter.
  std::string logBefore = QueryText(db_, "SELECT COUNT(*) FROM LOG_POSIZIONAMENTI_S");

  TPosizArticoliAssegnaUbicazioneRequest request;

  request.UtenteId = 3;
  request.Ditta = "DEMO";
  request.Articolo = c.article;
  request.Ubicazione = c.requested;
  request.Sostituisci = c.sostituisci;
  request.Aggiungi = c.aggiungi;
  // The second argument is the warehouse as text, and matches the MAGAZZINO = 1 of the queries
  // around it.
  auto r = TAgentPosizArticoli(db_, "1").AssegnaUbicazione(request);

  EXPECT_EQ(r.Status, c.status);
  EXPECT_EQ(r.Messaggio, c.messaggio);
  EXPECT_EQ(QueryText(db_, "SELECT UBICAZIONE FROM PROGMAG WHERE MAGAZZINO = 1 AND IDAPERTURA = 2 AND CODICE = 'ART001'"),
            c.stored);
  // The setup above never touches period 1, so a value other than A01 here could only come from
  // the assignment having updated the article in every period.
  EXPECT_EQ(QueryText(db_, "SELECT UBICAZIONE FROM PROGMAG WHERE MAGAZZINO = 1 AND IDAPERTURA = 1 AND CODICE = 'ART001'"),
            "A01")
      << "earlier periods are left alone";
  if (c.logged == nullptr) {
    EXPECT_EQ(QueryText(db_, "SELECT COUNT(*) FROM LOG_POSIZIONAMENTI_S"), logBefore);
  } else {
    EXPECT_EQ(QueryText(db_, "SELECT COUNT(*) FROM LOG_POSIZIONAMENTI_S"), std::to_string(std::stoi(logBefore) + 1));
    // The highest ID is the row just added. Joining the three columns checks them in one
    // comparison, and a NULL in one of them would make the whole text NULL and fail it. The 3 is
    // the UtenteId of the request.
    EXPECT_EQ(QueryText(db_, "SELECT FIRST 1 UBICAZIONE || '|' || OPERATORE || '|' || ARTICOLO FROM "
                             "LOG_POSIZIONAMENTI_S ORDER BY ID DESC"),
              std::string(c.logged) + "|3|ART001");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, AssignTest, ::testing::ValuesIn(kAssign),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AssignWarehouseTest, WarehouseWithoutOpeningFindsNothing) {
  DemoDatabases demo;
  Database db = demo.OpenCompany();
  TPosizArticoliAssegnaUbicazioneRequest request;
  request.Ditta = "DEMO";
  request.Articolo = "ART001";
  request.Ubicazione = "Z99";
  // ART001 does have a row in warehouse 1, so the -2 shows that the lookup is tied to the
  // warehouse given to the agent.
  EXPECT_EQ(TAgentPosizArticoli(db, "0").AssegnaUbicazione(request).Status, "-2");
}

// Four terminals add a location each to one article at the same moment, each on
// its own attachment: none is lost, and each is logged once.
TEST(AssignConcurrencyTest, SimultaneousAddsKeepEveryLocation) {
  DemoDatabases demo;
  Database db = demo.OpenCompany();
  // One-letter locations keep the full result, "A,B,C,D,E", at nine characters. With longer names
  // the cut to twelve would drop locations and look like a lost update.
  Exec(db, "UPDATE PROGMAG SET UBICAZIONE = 'A' WHERE MAGAZZINO = 1 AND IDAPERTURA = 2 AND CODICE = 'ART001'");
  const int logBefore = std::stoi(QueryText(db, "SELECT COUNT(*) FROM LOG_POSIZIONAMENTI_S"));

  const std::vector<std::string> nuove = {"B", "C", "D", "E"};
  // Sized before the threads start and never resized, so each thread can write its own element
  // without a lock.
  std::vector<std::string> status(nuove.size());
  std::vector<std::thread> terminali;
  std::atomic<int> pronti{0};
  for (size_t i = 0; i < nuove.size(); ++i) {
    // The index is copied because the loop goes on changing it; everything else is shared by
    // reference and outlives the threads, which are joined below.
    terminali.emplace_back([&, i] {
      Database own = demo.OpenCompany();
      TPosizArticoliAssegnaUbicazioneRequest request;
      request.Ditta = "DEMO";
      request.UtenteId = 3;
      request.Articolo = "ART001";
      request.Ubicazione = nuove[i];
      request.Aggiungi = true;
      // A thread counts itself in only once its connection is open and its request filled, then
      // spins until all four are there. Without this the slow opening of a connection could spread
      // the calls out so that they never met.
      ++pronti;
      while (pronti < static_cast<int>(nuove.size())) std::this_thread::yield();
      status[i] = TAgentPosizArticoli(own, "1").AssegnaUbicazione(request).Status;
    });
  }
  // The statuses and the row may be read only after every thread has finished.
  for (auto& t : terminali) t.join();

  const std::string stored =
      QueryText(db, "SELECT UBICAZIONE FROM PROGMAG WHERE MAGAZZINO = 1 AND IDAPERTURA = 2 AND CODICE = 'ART001'");
  for (size_t i = 0; i < nuove.size(); ++i) {
    EXPECT_EQ(status[i], "1") << nuove[i];
    EXPECT_TRUE(TAgentPosizArticoli::UbicazionePresente(stored, nuove[i])) << nuove[i] << " lost from " << stored;
  }
  // The order of the additions depends on which thread gets in first, so the text itself cannot be
  // compared. Nine characters with B to E all present leave room for just one more letter and its
  // comma, so nothing was added twice.
  EXPECT_EQ(stored.size(), std::string("A,B,C,D,E").size()) << stored;
  EXPECT_EQ(std::stoi(QueryText(db, "SELECT COUNT(*) FROM LOG_POSIZIONAMENTI_S")), logBefore + 4);
}

// A desktop user holding the row: the request is answered within a bounded
// time with a clear failure, and the row keeps the holder's value.
TEST(AssignConcurrencyTest, RowHeldElsewhereFailsWithinBound) {
  DemoDatabases demo;
  Database db = demo.OpenCompany();
  Database holder = demo.OpenCompany();
  // With nowait the holder's own update would fail at once on a conflict instead of waiting.
  Transaction held(holder, {Tpb::concurrency, Tpb::nowait});
  held.Start();
  Statement hold(holder, held,
                 "UPDATE PROGMAG SET UBICAZIONE = 'X' WHERE MAGAZZINO = 1 AND IDAPERTURA = 2 AND CODICE = 'ART001'");
  // From here until the rollback the uncommitted update keeps other transactions from changing the
  // row.
  hold.Execute();

  TPosizArticoliAssegnaUbicazioneRequest request;

  request.Ditta = "DEMO";
  request.Articolo = "ART001";
  request.Ubicazione = "Q";
  // The row already holds A01, so without this flag the request would stop at the -4 question and
  // never try to write.
  request.Sostituisci = true;
  // Returning at all is the point: the row stays held throughout.
  EXPECT_THROW(TAgentPosizArticoli(db, "1").AssegnaUbicazione(request), std::runtime_error);
  // Undoes the X, so the A01 read below shows that the refused request did not leave its Q behind
  // either.
  held.Rollback();
  EXPECT_EQ(QueryText(db, "SELECT UBICAZIONE FROM PROGMAG WHERE MAGAZZINO = 1 AND IDAPERTURA = 2 AND CODICE = 'ART001'"),
            "A01");
}

}  // namespace
}  // namespace corvan
