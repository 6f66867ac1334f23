/*
 * Counts failed logins per key in one map and turns the count into a hold time. SecondsToWait only
 * reads the map; Record changes it, erasing the pair on success and lengthening its hold on
 * failure. Both build the key through MakeKey, so "rossi" and "ROSSI" share one count. Stale
 * entries are not swept by a timer: Record resets one it meets again, and MakeRoom clears the rest
 * once a new pair finds the map full.
 */
#include "api/LoginThrottle.h"

#include <algorithm>

#include "base/ServiceLog.h"
#include "base/Text.h"

namespace corvan {

LoginThrottle::Key LoginThrottle::MakeKey(const std::string& clientAddress, std::string_view userName) {
  return {clientAddress, UpperAscii(userName)};
}

// Before a fifth failure heldUntil is still the clock's epoch, so lastFailure decides. A 1 s hold
// begun at second 0 expires at second 901.
bool LoginThrottle::Expired(const Entry& e, Clock::time_point now) const {
  return now >= std::max(e.heldUntil, e.lastFailure) + kKeep;
}

// The caller must already hold lock_, as Record does.
void LoginThrottle::MakeRoom(Clock::time_point now) {
  for (auto it = entries_.begin(); it != entries_.end();) it = Expired(it->second, now) ? entries_.erase(it) : std::next(it);
  if (entries_.size() < maxEntries_) return;
  auto oldest = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
    return a.second.lastFailure < b.second.lastFailure;
  });
  if (oldest != entries_.end()) entries_.erase(oldest);
}

long long LoginThrottle::SecondsToWait(const std::string& clientAddress, std::string_view userName) {
  const auto now = now_();
  std::lock_guard lock(lock_);
  auto it = entries_.find(MakeKey(clientAddress, userName));
  if (it == entries_.end() || it->second.heldUntil <= now) return 0;
  const auto left = it->second.heldUntil - now;
  // Rounding up keeps a held pair from reading as free: 0.2 s left gives 1, not 0.
  return std::chrono::ceil<std::chrono::seconds>(left).count();
}

long long LoginThrottle::Record(const std::string& clientAddress, std::string_view userName, bool valid) {
  const auto now = now_();
  Key key = MakeKey(clientAddress, userName);
  std::lock_guard lock(lock_);
  if (valid) {
    entries_.erase(key);
    return 0;
  }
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
  // 1 s at the fifth failure, doubling with each one after it.
  const int doublings = std::min(e.failures - kFreeFailures, 16);
  // The ninth failure gives 1 << 4 = 16 s; the fourteenth would give 512 s and is cut to 300.
  const auto backOff = std::min<std::chrono::seconds>(kFirstBackOff * (1LL << doublings), kLongestBackOff);
  e.heldUntil = now + backOff;
  // The user name is outside text: the address and the count only.
  ServiceLog().warning("%s: logins held back %ld s after %d failed attempts in a row", clientAddress,
                       static_cast<long>(backOff.count()), e.failures);
  return backOff.count();
}

std::size_t LoginThrottle::Size() const {
  std::lock_guard lock(lock_);
  return entries_.size();
}

std::string LoginThrottle::RefusalText(long long seconds) {
  return "Troppi tentativi di accesso: riprovare tra " + std::to_string(seconds) + " secondi";
}

LoginThrottle& LoginThrottle::ForService() {
  static LoginThrottle throttle;
  return throttle;
}

}  // namespace corvan
