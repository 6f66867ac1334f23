#pragma once
// Holds back password guessing. For each (client address, user name as the
// login compares it, upper-cased) the failed logins in a row are counted; from
// the fifth on, further logins of that pair are refused, without touching any
// database, for a back-off that starts at 1 s and doubles with each failure
// after it, up to 5 minutes. A correct password (once the back-off is over)
// clears the pair. Other names from the same address, and the same name from
// other addresses, are not held back.
//
// The table is bounded: an entry expires a while after its back-off ends (or
// after its last failure), and when the table is full the entry with the
// oldest failure makes room. Thread-safe: one lock, held for one lookup or
// update.

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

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

  explicit LoginThrottle(std::function<Clock::time_point()> now = Clock::now, std::size_t maxEntries = kMaxEntries)
      : now_(std::move(now)), maxEntries_(maxEntries) {}

  // Seconds (rounded up) that the pair must still wait; 0 when a login may be
  // tried now.
  long long SecondsToWait(const std::string& clientAddress, std::string_view userName);
  // Records the outcome of a login that was tried. Returns the back-off, in
  // seconds, that this failure started (0 when none).
  long long Record(const std::string& clientAddress, std::string_view userName, bool valid);

  std::size_t Size() const;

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

  static Key MakeKey(const std::string& clientAddress, std::string_view userName);
  bool Expired(const Entry& e, Clock::time_point now) const;
  void MakeRoom(Clock::time_point now);

  std::function<Clock::time_point()> now_;
  std::size_t maxEntries_;
  mutable std::mutex lock_;
  std::map<Key, Entry> entries_;
};

}  // namespace corvan
