/*
 * Checks the registry of logged-in pairs of address and user: what counts as the same pair, how
 * long it lasts and which one leaves when the registry is full. Registra adds or refreshes a pair,
 * and Contiene both answers and refreshes, so the order of the calls in a test decides what is
 * later expired, dropped or listed first. The tests on expiry and order share a fixture whose
 * clock moves only when they move it. The last test reads the expiry from a configuration file.
 */
#include "agents/user/RegistroLogin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <unistd.h>

#include "base/ParametriServizio.h"

namespace corvan {
namespace {

TEST(RegistroLoginTest, PairOfAddressAndUser) {
  RegistroLogin r;
  EXPECT_FALSE(r.Contiene("10.0.0.5", 1));
  r.Registra("10.0.0.5", 1);
  EXPECT_TRUE(r.Contiene("10.0.0.5", 1));
  EXPECT_FALSE(r.Contiene("10.0.0.5", 2));
  EXPECT_FALSE(r.Contiene("10.0.0.6", 1));
  r.Registra("10.0.0.5", 1);  // a refresh, still one pair
  EXPECT_TRUE(r.Contiene("10.0.0.5", 1));
}

TEST(RegistroLoginTest, ConcurrentLoginsAndChecksLoseNothing) {
  RegistroLogin r;
  constexpr int kThreads = 8;
  constexpr int kUsers = 500;
  std::atomic<int> missing{0};
  std::vector<std::thread> threads;
  // Each thread registers under its own address, so a pair it has just added must be found at once
  // whatever the others do. In all 8 x 500 = 4,000 pairs must be there after the join.
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::string address = "10.0.0." + std::to_string(t);
      for (int u = 0; u < kUsers; ++u) {
        r.Registra(address, u);
        if (!r.Contiene(address, u)) ++missing;
        // These addresses are never registered; the lookups just add reads while other threads
        // write.
        r.Contiene("10.0.1." + std::to_string(t), u);  // readers racing writers
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(missing.load(), 0);
  for (int t = 0; t < kThreads; ++t)
    for (int u = 0; u < kUsers; ++u) ASSERT_TRUE(r.Contiene("10.0.0." + std::to_string(t), u));
}

using namespace std::chrono_literals;

// A registry on a clock the test moves.
class RegistroSuOrologio : public ::testing::Test {
 protected:
  // Starts well past the clock's zero, so going back by an expiry of 24 h still gives a positive
  // time.
  RegistroLogin::Orologio::time_point ora_ = RegistroLogin::Orologio::time_point{} + 1000h;
};

TEST_F(RegistroSuOrologio, APairUnusedForTheExpiryGoesAndOneInUseStays) {
  // The function captures the fixture, not a copy of the time, so moving ora_ takes effect at the
  // registry's next call.
  RegistroLogin r(RegistroLogin::Regole{24h, 100}, [this] { return ora_; });
  r.Registra("10.0.0.1", 1);  // works on
  r.Registra("10.0.0.2", 2);  // logs in and is never seen again
  ora_ += 23h;
  // This lookup counts as a use: the pair's 24 hours start again from hour 23.
  EXPECT_TRUE(r.Contiene("10.0.0.1", 1));
  ora_ += 1h;
  // Exactly 24 h after its last use a pair is already gone; the limit itself is not included.
  EXPECT_FALSE(r.Contiene("10.0.0.2", 2)) << "24 h after its login";
  EXPECT_EQ(r.Numero(), 1u);
  // Hour 46: the first pair was last used at hour 23, so it is 23 h old and stays, although its
  // login is 46 h old.
  ora_ += 22h;
  EXPECT_TRUE(r.Contiene("10.0.0.1", 1)) << "23 h after its last request";
  ora_ += 24h - 1s;
  EXPECT_TRUE(r.Contiene("10.0.0.1", 1)) << "a moment before the expiry";
  ora_ += 24h;
  // Numero and Elenco are asked before any Contiene, so they must leave out expired pairs by
  // themselves.
  EXPECT_EQ(r.Numero(), 0u);
  EXPECT_TRUE(r.Elenco(10).empty());
  EXPECT_FALSE(r.Contiene("10.0.0.1", 1));
  // Logging in again brings it back.
  r.Registra("10.0.0.1", 1);
  EXPECT_TRUE(r.Contiene("10.0.0.1", 1));
}

TEST_F(RegistroSuOrologio, ZeroHoursNeverExpires) {
  RegistroLogin r(RegistroLogin::Regole{0h, 100}, [this] { return ora_; });
  r.Registra("10.0.0.1", 1);
  // Ten years, the longest expiry the configuration accepts: 0 turns the expiry off instead of
  // making pairs expire at once.
  ora_ += 24h * 3650;
  EXPECT_TRUE(r.Contiene("10.0.0.1", 1));
}

TEST_F(RegistroSuOrologio, PastTheBoundTheLeastRecentlyUsedPairGoes) {
  RegistroLogin r(RegistroLogin::Regole{24h, 3}, [this] { return ora_; });
  r.Registra("10.0.0.1", 1);
  r.Registra("10.0.0.2", 2);
  r.Registra("10.0.0.3", 3);
  ora_ += 1s;
  // The three logins share one instant, so their order of use decides. After this lookup it is 2,
  // 3, 1 from the oldest, and the fourth login pushes out 2.
  EXPECT_TRUE(r.Contiene("10.0.0.1", 1));  // now the most recent
  r.Registra("10.0.0.4", 4);
  EXPECT_EQ(r.Numero(), 3u);
  EXPECT_FALSE(r.Contiene("10.0.0.2", 2)) << "the least recently used went";
  // These lookups refresh too, and their sequence matters: they leave 3, 1, 4 from the oldest. The
  // new login of 3 makes it 1, 4, 3, so the fifth pair pushes out 1.
  EXPECT_TRUE(r.Contiene("10.0.0.3", 3));
  EXPECT_TRUE(r.Contiene("10.0.0.1", 1));
  EXPECT_TRUE(r.Contiene("10.0.0.4", 4));
  // A login again of a pair that is kept only refreshes it.
  r.Registra("10.0.0.3", 3);
  EXPECT_EQ(r.Numero(), 3u);
  r.Registra("10.0.0.5", 5);
  EXPECT_FALSE(r.Contiene("10.0.0.1", 1));
  EXPECT_TRUE(r.Contiene("10.0.0.3", 3));
}

TEST_F(RegistroSuOrologio, TheListIsTheMostRecentlyUsedFirstUpToTheNumberAsked) {
  RegistroLogin r(RegistroLogin::Regole{24h, 100}, [this] { return ora_; });
  for (int u = 1; u <= 5; ++u) r.Registra("10.0.0." + std::to_string(u), u);
  // Called for its refresh alone. The clock stands still, and the order becomes 2, 5, 4, 3, 1, of
  // which the list gives the first three.
  r.Contiene("10.0.0.2", 2);
  const auto elenco = r.Elenco(3);
  ASSERT_EQ(elenco.size(), 3u);
  EXPECT_EQ(elenco[0].utente, 2);
  EXPECT_EQ(elenco[0].indirizzo, "10.0.0.2");
  EXPECT_EQ(elenco[1].utente, 5);
  EXPECT_EQ(elenco[2].utente, 4);
  EXPECT_EQ(r.Numero(), 5u);
}

struct ScadenzaCase {
  const char* name;
  const char* riga;  // the line in CONFIG, none when empty
  std::chrono::hours attesa;
};
// Accepted values run from 0 to 87600 hours, both included. One step outside on either side, a
// text or a missing line gives 24 h.
const ScadenzaCase kScadenze[] = {
    {"missing", "", 24h},
    {"twelve", "ScadenzaLogin=12", 12h},
    {"zero_never", "ScadenzaLogin=0", 0h},
    {"ten_years", "ScadenzaLogin=87600", 87600h},
    {"negative", "ScadenzaLogin=-1", 24h},
    {"past_ten_years", "ScadenzaLogin=87601", 24h},
    {"not_a_number", "ScadenzaLogin=un giorno", 24h},
};

TEST(RegistroLoginTest, ScadenzaLoginIsReadFromConfigWithTheDefaultForOddValues) {
  // The process id keeps test runs going on at the same time from writing over each other's file.
  const auto file = std::filesystem::temp_directory_path() / ("registro-" + std::to_string(::getpid()) + ".ini");
  for (const ScadenzaCase& c : kScadenze) {
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before ParametriServizio reads it.
    std::ofstream(file, std::ios::trunc) << "[CONFIG]\r\nPorta=8080\r\n" << c.riga << "\r\n";
    const auto regole = RegistroLogin::Regole::Leggi(ParametriServizio(file));
    EXPECT_EQ(regole.scadenza, c.attesa) << c.name;
    EXPECT_EQ(regole.massimo, 100000u) << c.name;
  }
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace corvan
