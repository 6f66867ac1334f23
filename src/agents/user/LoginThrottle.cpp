/*
 * Counts failed logins in two maps, by address and compared name and by compared name alone, and
 * turns the counts into waits. A caller asks SecondsToWait before trying a login and passes the
 * outcome to Record, which feeds both maps on a failure. Both take the lock once, and the private
 * helpers rely on it being held. Nothing sweeps on a timer: expired entries go when their map is
 * full, and a key that fails again after expiring starts over.
 */
#include "agents/user/LoginThrottle.h"

#include <algorithm>

#include "base/ServiceLog.h"
#include "utenti/TQuibIni22.h"

namespace corvan {
namespace {

// A name's failures that count: those that make its longest back-off.
constexpr int DoublingsToLongestNameBackOff() {
  // 1 s doubled 6 times is 64 s, the first value not below 60 s, so this returns 6 and 20 + 6 = 26
  // failures are kept per name.
  int d = 0;
  while (LoginThrottle::kFirstBackOff * (1LL << d) < LoginThrottle::kNameLongestBackOff) ++d;
  return d;
}
constexpr std::size_t kNameFailuresKept = LoginThrottle::kNameFreeFailures + DoublingsToLongestNameBackOff();

// 1 s at the failure that reaches `free`, doubling with each one after it, at
// most `longest`.
std::chrono::seconds BackOff(int failures, int free, std::chrono::seconds longest) {
  // The cap keeps the shift in range, as a pair's count can reach 1000. For a pair the 5th failure
  // gives 1 s, the 13th 256 s, and the 14th 512 s, cut to 300 s.
  const int doublings = std::min(failures - free, 16);
  return std::min<std::chrono::seconds>(LoginThrottle::kFirstBackOff * (1LL << doublings), longest);
}

long long SecondsLeft(LoginThrottle::Clock::time_point heldUntil, LoginThrottle::Clock::time_point now) {
  if (heldUntil <= now) return 0;
  // Rounded up, so a hold with 0.2 s left reads 1 and not 0, which means free to try.
  return std::chrono::ceil<std::chrono::seconds>(heldUntil - now).count();
}

}  // namespace

bool LoginThrottle::Expired(const Entry& e, Clock::time_point now) const {
  // heldUntil keeps its default until the first back-off, hence the later of the two. A pair held
  // for 300 s expires 1200 s after its last failure.
  return now >= std::max(e.heldUntil, e.lastFailure) + kKeep;
}

void LoginThrottle::MakeRoom(Clock::time_point now) {
  for (auto it = entries_.begin(); it != entries_.end();) it = Expired(it->second, now) ? entries_.erase(it) : std::next(it);
  if (entries_.size() < maxEntries_) return;
  // A live pair is dropped only when removing the expired ones freed nothing.
  auto oldest = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
    return a.second.lastFailure < b.second.lastFailure;
  });
  if (oldest != entries_.end()) entries_.erase(oldest);
}

bool LoginThrottle::Expired(const NameEntry& e, Clock::time_point now) const {
  return e.failures.empty() || now >= std::max(e.heldUntil, e.failures.back() + kNameWindow);
}

void LoginThrottle::MakeRoomForName(Clock::time_point now) {
  for (auto it = names_.begin(); it != names_.end();) it = Expired(it->second, now) ? names_.erase(it) : std::next(it);
  if (names_.size() < maxEntries_) return;
  // No list is empty here: Expired counts an empty one as expired, and those are gone. The calls
  // to back() rely on it. On equal counts the name whose latest failure is oldest goes.
  auto least = std::min_element(names_.begin(), names_.end(), [](const auto& a, const auto& b) {
    const auto& x = a.second.failures;
    const auto& y = b.second.failures;
    return x.size() != y.size() ? x.size() < y.size() : x.back() < y.back();
  });
  if (least != names_.end()) names_.erase(least);
}

long long LoginThrottle::SecondsToWait(const std::string& clientAddress, std::string_view userName) {
  const auto now = now_();
  std::string name = NomeComeConfrontato(userName);
  std::lock_guard lock(lock_);
  long long wait = 0;
  if (auto it = names_.find(name); it != names_.end()) wait = SecondsLeft(it->second.heldUntil, now);
  // The name is moved away here, so the lookup by name alone has to come first.
  if (auto it = entries_.find(Key{clientAddress, std::move(name)}); it != entries_.end())
    wait = std::max(wait, SecondsLeft(it->second.heldUntil, now));
  return wait;
}

long long LoginThrottle::Record(const std::string& clientAddress, std::string_view userName, bool valid) {
  const auto now = now_();
  std::string name = NomeComeConfrontato(userName);
  std::lock_guard lock(lock_);
  if (valid) {
    entries_.erase(Key{clientAddress, std::move(name)});
    return 0;
  }
  // A statement of its own, because function arguments are evaluated in no fixed order and the
  // other call moves the name away.
  const long long byName = RecordName(name, now, clientAddress);
  return std::max(RecordPair(Key{clientAddress, std::move(name)}, now, clientAddress), byName);
}

long long LoginThrottle::RecordPair(Key key, Clock::time_point now, const std::string& clientAddress) {
  auto it = entries_.find(key);
  if (it == entries_.end()) {
    if (entries_.size() >= maxEntries_) MakeRoom(now);
    it = entries_.emplace(std::move(key), Entry{}).first;
  } else if (Expired(it->second, now)) {
    it->second = Entry{};
  }
  Entry& e = it->second;
  e.failures = std::min(e.failures + 1, 1000);
  e.lastFailure = now;
  if (e.failures < kFreeFailures) return 0;
  const auto backOff = BackOff(e.failures, kFreeFailures, kLongestBackOff);
  e.heldUntil = now + backOff;
  // The user name is outside text: the address and the count only.
  ServiceLog().warning("%s: logins held back %ld s after %d failed attempts in a row", clientAddress,
                       static_cast<long>(backOff.count()), e.failures);
  return backOff.count();
}

long long LoginThrottle::RecordName(std::string name, Clock::time_point now, const std::string& clientAddress) {
  auto it = names_.find(name);
  if (it == names_.end()) {
    if (names_.size() >= maxEntries_) MakeRoomForName(now);
    it = names_.emplace(std::move(name), NameEntry{}).first;
  }
  NameEntry& e = it->second;
  auto& failures = e.failures;
  // Failures older than the window no longer count; past the ones kept, more
  // would not lengthen the back-off.
  failures.erase(failures.begin(), std::find_if(failures.begin(), failures.end(),
                                                [&](Clock::time_point t) { return t + kNameWindow > now; }));
  // With 26 kept, the oldest goes before the new one is added, so the count, in the log too, stays
  // at 26 and the back-off at 60 s.
  if (failures.size() >= kNameFailuresKept) failures.erase(failures.begin());
  failures.push_back(now);
  const int count = static_cast<int>(failures.size());
  if (count < kNameFreeFailures) return 0;
  const auto backOff = BackOff(count, kNameFreeFailures, kNameLongestBackOff);
  e.heldUntil = now + backOff;
  // As above: the address of this failure and the count, never the name.
  ServiceLog().warning("%s: logins of one name held back %ld s after %d failed attempts from any address in %ld minutes",
                       clientAddress, static_cast<long>(backOff.count()), count,
                       static_cast<long>(kNameWindow.count()));
  return backOff.count();
}

std::size_t LoginThrottle::Size() const {
  std::lock_guard lock(lock_);
  // Expired pairs not yet removed are counted too.
  return entries_.size();
}

std::size_t LoginThrottle::NamesSize() const {
  std::lock_guard lock(lock_);
  return names_.size();
}

std::string LoginThrottle::RefusalText(long long seconds) {
  return "Troppi tentativi di accesso: riprovare tra " + std::to_string(seconds) + " secondi";
}

LoginThrottle& LoginThrottle::ForService() {
  // Built on the first call, once even when several threads meet here.
  static LoginThrottle throttle;
  return throttle;
}

}  // namespace corvan
