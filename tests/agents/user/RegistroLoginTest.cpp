/*
 * Tests the registry of logins, which remembers pairs of address and user: Registra enters a pair,
 * and Contiene tells whether it is still valid and, if so, renews it. A pair goes when it has been
 * unused for the expiry, or when the table is full and it is the least recently used. Registries
 * joined by Condividi also accept pairs entered by one another, through a shared place that they
 * write to only now and then. Most tests run on a clock they move themselves; the last one reads
 * the rules from a settings file.
 */
#include "agents/user/RegistroLogin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <unistd.h>

#include "base/ServiceSettings.h"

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
  // Eight threads with 500 users each make 4000 pairs, which must fit the registry's default
  // bound, or evictions would look like lost logins.
  constexpr int kUsers = 500;
  std::atomic<int> missing{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::string address = "10.0.0." + std::to_string(t);
      for (int u = 0; u < kUsers; ++u) {
        r.Registra(address, u);
        // Failures are counted here and checked once the threads have been joined.
        if (!r.Contiene(address, u)) ++missing;
        // This address is never registered, so the lookup takes the path of a missing pair while
        // other threads insert. Its answer does not matter.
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
  // Each test hands its registry a lambda that reads this member, so adding to it makes time pass
  // for every registry of the test.
  RegistroLogin::Orologio::time_point ora_ = RegistroLogin::Orologio::time_point{} + 1000h;
};

TEST_F(RegistroSuOrologio, APairUnusedForTheExpiryGoesAndOneInUseStays) {
  RegistroLogin r(RegistroLogin::Regole{24h, 100}, [this] { return ora_; });
  r.Registra("10.0.0.1", 1);  // works on
  r.Registra("10.0.0.2", 2);  // logs in and is never seen again
  ora_ += 23h;
  // The lookup renews the pair, whose 24 hours now run from hour 23.
  EXPECT_TRUE(r.Contiene("10.0.0.1", 1));
  // Exactly 24 h after the login of the second pair: reaching the expiry is already enough to
  // refuse it.
  ora_ += 1h;
  EXPECT_FALSE(r.Contiene("10.0.0.2", 2)) << "24 h after its login";
  EXPECT_EQ(r.Numero(), 1u);
  ora_ += 22h;
  EXPECT_TRUE(r.Contiene("10.0.0.1", 1)) << "23 h after its last request";
  ora_ += 24h - 1s;
  EXPECT_TRUE(r.Contiene("10.0.0.1", 1)) << "a moment before the expiry";
  ora_ += 24h;
  // Nothing has looked the pair up since it expired, so the count and the list leave expired pairs
  // out by themselves.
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
  // Ten years, far past any expiry in hours that the settings accept.
  ora_ += 24h * 3650;
  EXPECT_TRUE(r.Contiene("10.0.0.1", 1));
}

TEST_F(RegistroSuOrologio, PastTheBoundTheLeastRecentlyUsedPairGoes) {
  RegistroLogin r(RegistroLogin::Regole{24h, 3}, [this] { return ora_; });
  r.Registra("10.0.0.1", 1);
  r.Registra("10.0.0.2", 2);
  r.Registra("10.0.0.3", 3);
  ora_ += 1s;
  EXPECT_TRUE(r.Contiene("10.0.0.1", 1));  // now the most recent
  // The fourth pair exceeds the bound of 3. The lookup above moved pair 1 to the front, so pair 2
  // is now the oldest, although pair 1 was registered first.
  r.Registra("10.0.0.4", 4);
  EXPECT_EQ(r.Numero(), 3u);
  EXPECT_FALSE(r.Contiene("10.0.0.2", 2)) << "the least recently used went";
  EXPECT_TRUE(r.Contiene("10.0.0.3", 3));
  EXPECT_TRUE(r.Contiene("10.0.0.1", 1));
  EXPECT_TRUE(r.Contiene("10.0.0.4", 4));
  // A login again of a pair that is kept only refreshes it.
  r.Registra("10.0.0.3", 3);
  EXPECT_EQ(r.Numero(), 3u);
  // The lookups left the order 3, 1, 4 from oldest to newest, and the new login of 3 made it 1, 4,
  // 3. So pair 1 is the one to go.
  r.Registra("10.0.0.5", 5);
  EXPECT_FALSE(r.Contiene("10.0.0.1", 1));
  EXPECT_TRUE(r.Contiene("10.0.0.3", 3));
}

TEST_F(RegistroSuOrologio, TheListIsTheMostRecentlyUsedFirstUpToTheNumberAsked) {
  RegistroLogin r(RegistroLogin::Regole{24h, 100}, [this] { return ora_; });
  // The clock stands still for the whole test, so the order has to come from the sequence of calls
  // and not from the times.
  for (int u = 1; u <= 5; ++u) r.Registra("10.0.0." + std::to_string(u), u);
  r.Contiene("10.0.0.2", 2);
  const auto elenco = r.Elenco(3);
  ASSERT_EQ(elenco.size(), 3u);
  EXPECT_EQ(elenco[0].utente, 2);
  EXPECT_EQ(elenco[0].indirizzo, "10.0.0.2");
  EXPECT_EQ(elenco[1].utente, 5);
  EXPECT_EQ(elenco[2].utente, 4);
  // Asking for three does not remove the other two.
  EXPECT_EQ(r.Numero(), 5u);
}

// A shared place in memory, on the test's clock, that records its calls.
class CondivisioneDiProva final : public RegistroLogin::Condivisione {
 public:
  // Keeps a reference to the test's clock, not a copy of its value, so ages grow as the test moves
  // it. The clock must outlive this object.
  explicit CondivisioneDiProva(const RegistroLogin::Orologio::time_point& ora) : ora_(ora) {}
  void Registrata(const std::string& indirizzo, std::int32_t utente) override {
    ++registrate;
    ultimoUso[{indirizzo, utente}] = ora_;
  }
  void Usata(const std::string& indirizzo, std::int32_t utente) override {
    ++usate;
    ultimoUso[{indirizzo, utente}] = ora_;
  }
  // Gives the time since the last use, or nothing for an unknown pair. It applies no expiry: the
  // registry asking judges the age by its own rules.
  std::optional<std::chrono::seconds> Eta(const std::string& indirizzo, std::int32_t utente) override {
    ++lette;
    auto it = ultimoUso.find({indirizzo, utente});
    if (it == ultimoUso.end()) return std::nullopt;
    return std::chrono::duration_cast<std::chrono::seconds>(ora_ - it->second);
  }

  // Public so that tests can read the times written, or enter a pair without going through a
  // registry and its counters.
  std::map<std::pair<std::string, std::int32_t>, RegistroLogin::Orologio::time_point> ultimoUso;
  int registrate = 0, usate = 0, lette = 0;

 private:
  const RegistroLogin::Orologio::time_point& ora_;
};

// Two processes' registries on one shared place.
TEST_F(RegistroSuOrologio, APairLoggedInElsewhereIsAcceptedUntilItExpiresThere) {
  auto condivisa = std::make_shared<CondivisioneDiProva>(ora_);
  RegistroLogin a(RegistroLogin::Regole{24h, 100}, [this] { return ora_; });
  RegistroLogin b(RegistroLogin::Regole{24h, 100}, [this] { return ora_; });
  a.Condividi(condivisa);
  b.Condividi(condivisa);
  a.Registra("10.0.0.5", 1);
  EXPECT_EQ(condivisa->registrate, 1);
  ora_ += 23h;
  // B has never seen this pair. It finds an age of 23 h in the shared place, under its own 24, and
  // accepts it.
  EXPECT_TRUE(b.Contiene("10.0.0.5", 1));
  EXPECT_EQ(b.Numero(), 1u) << "kept in memory once found";
  EXPECT_EQ(condivisa->usate, 1) << "its use written back";
  const int lette = condivisa->lette;
  EXPECT_TRUE(b.Contiene("10.0.0.5", 1));
  EXPECT_EQ(condivisa->lette, lette) << "a pair in memory is not looked up";
  EXPECT_FALSE(b.Contiene("10.0.0.5", 2));
  EXPECT_FALSE(b.Contiene("10.0.0.6", 1));

  // Used on B for longer than the expiry: A's own copy expired, the shared
  // one (refreshed by B) is current.
  for (int i = 0; i < 30; ++i) {
    // Thirty hours of use on B alone. A's copy dates from the login 53 hours ago, so A can accept
    // the pair only by looking at the shared place again.
    ora_ += 1h;
    ASSERT_TRUE(b.Contiene("10.0.0.5", 1)) << i;
  }
  EXPECT_TRUE(a.Contiene("10.0.0.5", 1));

  // Unused anywhere for the expiry: refused on a third process too.
  RegistroLogin c(RegistroLogin::Regole{24h, 100}, [this] { return ora_; });
  // Starts with nothing in memory, so its answer can come only from the shared place.
  c.Condividi(condivisa);
  ora_ += 24h;
  EXPECT_FALSE(c.Contiene("10.0.0.5", 1));
  EXPECT_FALSE(a.Contiene("10.0.0.5", 1));
}

TEST_F(RegistroSuOrologio, APairInUseOrLoggedInAgainIsWrittenToTheSharedPlaceAtMostOnceAnInterval) {
  auto condivisa = std::make_shared<CondivisioneDiProva>(ora_);
  RegistroLogin r(RegistroLogin::Regole{24h, 100}, [this] { return ora_; });
  r.Condividi(condivisa);
  r.Registra("10.0.0.5", 1);
  for (int i = 0; i < 100; ++i) {
    ora_ += 1s;
    ASSERT_TRUE(r.Contiene("10.0.0.5", 1));
  }
  // A hundred lookups in a hundred seconds all fall within the interval since the login was
  // written, so none is passed on.
  EXPECT_EQ(condivisa->usate, 0);
  r.Registra("10.0.0.5", 1);  // logged in again within the interval
  EXPECT_EQ(condivisa->registrate, 1);
  ora_ += RegistroLogin::kIntervalloCondivisione;
  EXPECT_TRUE(r.Contiene("10.0.0.5", 1));
  // The first lookup past the interval writes the use and starts a new interval, so this second
  // one writes nothing.
  EXPECT_TRUE(r.Contiene("10.0.0.5", 1));
  EXPECT_EQ(condivisa->usate, 1);
  EXPECT_EQ(condivisa->ultimoUso[std::make_pair(std::string("10.0.0.5"), 1)], ora_);
  ora_ += RegistroLogin::kIntervalloCondivisione;
  r.Registra("10.0.0.5", 1);
  EXPECT_EQ(condivisa->registrate, 2) << "a login past the interval is written";
}

TEST_F(RegistroSuOrologio, AnExpiryOfOneHourWritesTheUseEveryFiveMinutesAndZeroNeverExpiresThere) {
  auto condivisa = std::make_shared<CondivisioneDiProva>(ora_);
  RegistroLogin r(RegistroLogin::Regole{1h, 100}, [this] { return ora_; });
  r.Condividi(condivisa);
  r.Registra("10.0.0.5", 1);
  // One second short of five minutes nothing is written; the second added below reaches the limit
  // exactly, and that is enough.
  ora_ += 5min - 1s;
  r.Contiene("10.0.0.5", 1);
  EXPECT_EQ(condivisa->usate, 0);
  ora_ += 1s;
  r.Contiene("10.0.0.5", 1);
  EXPECT_EQ(condivisa->usate, 1);

  RegistroLogin sempre(RegistroLogin::Regole{0h, 100}, [this] { return ora_; });
  sempre.Condividi(condivisa);
  // Entered directly in the shared place, so the registry has to find it there. Its age will be
  // ten years, which an expiry of zero still accepts.
  condivisa->ultimoUso[std::make_pair(std::string("10.0.0.7"), 3)] = ora_;
  ora_ += 24h * 3650;
  EXPECT_TRUE(sempre.Contiene("10.0.0.7", 3));
}

struct ScadenzaCase {
  const char* name;
  const char* riga;  // the line in CONFIG, none when empty
  std::chrono::hours attesa;
};
// Whole hours from 0 to 87600 are taken as they are, both ends included; 87600 is 24 x 365 x 10. A
// missing, negative, larger or non-numeric value gives 24.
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
  // The process number keeps test runs going on at the same time from writing to the same file.
  const auto file = std::filesystem::temp_directory_path() / ("registro-" + std::to_string(::getpid()) + ".ini");
  for (const ScadenzaCase& c : kScadenze) {
    // The stream is a temporary, closed at the end of this statement, so the text is on file
    // before the settings are read. Truncating removes the previous case's line.
    std::ofstream(file, std::ios::trunc) << "[CONFIG]\r\nPorta=8080\r\n" << c.riga << "\r\n";
    const auto regole = RegistroLogin::Regole::Leggi(ServiceSettings(file));
    EXPECT_EQ(regole.scadenza, c.attesa) << c.name;
    // The file never sets a maximum, so this is the default, and an odd expiry must not disturb
    // it.
    EXPECT_EQ(regole.massimo, 100000u) << c.name;
  }
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace corvan
