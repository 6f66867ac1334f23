/*
 * Counts bytes, requests and connections against bounds; a refused caller holds nothing to give
 * back.
 */
#include "api/transport/Admission.h"

namespace corvan::transport {

bool RequestMemory::Take(long long bytes) {
  long long now = used_.load();
  do {
    // A failed exchange reloads now, so the budget is checked against the fresh total.
    if (now + bytes > budget_) return false;
  } while (!used_.compare_exchange_weak(now, now + bytes));
  return true;
}

bool Admission::Enter() {
  // With a limit of 2, a third caller makes 3, then undoes it.
  if (inFlight_.fetch_add(1) + 1 <= limit_.load()) return true;
  inFlight_.fetch_sub(1);
  return false;
}

AddressBound::Verdict AddressBound::Enter(const std::string& address) {
  std::lock_guard guard(lock_);
  int& count = open_[address];
  if (count >= most_) return refusedLogged_.insert(address).second ? Verdict::RefusedAndLog : Verdict::Refused;
  ++count;
  return Verdict::Counted;
}

void AddressBound::Leave(const std::string& address) {
  std::lock_guard guard(lock_);
  auto it = open_.find(address);
  if (it != open_.end() && --it->second <= 0) {
    open_.erase(it);
    // Forgetting the address lets its next refusal be logged again.
    refusedLogged_.erase(address);
  }
}

}  // namespace corvan::transport
