#pragma once
// Holds back password guessing, in two ways. Both key on the user name as the
// login compares it (NomeComeConfrontato: "mario", "MARIO" and "mario " are
// one name), so no spelling of a name gets tries of its own.
//
// Per (client address, name): the failed logins in a row are counted; from the
// fifth on, further logins of that pair are refused, without touching any
// database, for a back-off that starts at 1 s and doubles with each failure
// after it, up to 5 minutes. A correct password (once the back-off is over)
// clears the pair.
//
// Per name, from any addresses (guesses spread over many addresses): from the
// twentieth failure within 15 minutes on, every address's logins of that name
// wait the same way, 1 s doubling up to 60 s, so that a user waits at most a
// minute while a guesser gets about one try a minute. A correct password does
// not clear a name's failures: they need not have been that user's.
//
// Other names from the same address are not held back. Both tables are
// bounded: an entry expires a while after its back-off ends (or after its last
// failure). When a table is full, the pair with the oldest failure makes room,
// and of the names the one with the fewest failures in the window (names sent
// once each cannot push out one being guessed).
// Thread-safe: one lock, held for one lookup or update.

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvan {

class LoginThrottle {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr int kFreeFailures = 5;
  static constexpr std::chrono::seconds kFirstBackOff{1};
  static constexpr std::chrono::seconds kLongestBackOff{300};
  // How long an entry outlives its back-off (or, before one, its last failure).
  static constexpr std::chrono::seconds kKeep{900};
  static constexpr std::size_t kMaxEntries = 20000;

  static constexpr int kNameFreeFailures = 20;
  static constexpr std::chrono::minutes kNameWindow{15};
  static constexpr std::chrono::seconds kNameLongestBackOff{60};

  explicit LoginThrottle(std::function<Clock::time_point()> now = Clock::now, std::size_t maxEntries = kMaxEntries)
      : now_(std::move(now)), maxEntries_(maxEntries) {}

  // Seconds (rounded up) that a login of this name from this address must
  // still wait, the longer of the two holds; 0 when it may be tried now.
  long long SecondsToWait(const std::string& clientAddress, std::string_view userName);
  // Records the outcome of a login that was tried. Returns the back-off, in
  // seconds, that this failure started (the longer of the two; 0 when none).
  long long Record(const std::string& clientAddress, std::string_view userName, bool valid);

  // Entries of the (address, name) table and of the per-name table.
  std::size_t Size() const;
  std::size_t NamesSize() const;

  // "Troppi tentativi di accesso: riprovare tra N secondi".
  static std::string RefusalText(long long seconds);

  // The one table of the service's login route.
  static LoginThrottle& ForService();

 private:
  struct Entry {
    int failures = 0;
    Clock::time_point lastFailure{};
    Clock::time_point heldUntil{};
  };
  using Key = std::pair<std::string, std::string>;

  // The failures of one name within the window, oldest first; only as many as
  // make the longest back-off are kept.
  struct NameEntry {
    std::vector<Clock::time_point> failures;
    Clock::time_point heldUntil{};
  };

  bool Expired(const Entry& e, Clock::time_point now) const;
  void MakeRoom(Clock::time_point now);
  bool Expired(const NameEntry& e, Clock::time_point now) const;
  void MakeRoomForName(Clock::time_point now);
  long long RecordPair(Key key, Clock::time_point now, const std::string& clientAddress);
  long long RecordName(std::string name, Clock::time_point now, const std::string& clientAddress);

  std::function<Clock::time_point()> now_;
  std::size_t maxEntries_;
  mutable std::mutex lock_;
  std::map<Key, Entry> entries_;
  std::map<std::string, NameEntry> names_;
};

}  // namespace corvan
