#pragma once
// What a listener lets in at once: connections per client address, requests
// being read or handled, and the bytes that requests hold in memory. Each is
// shared by all the connections of one listener and is thread-safe.

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace corvan::transport {

// The bytes that requests hold (headers, bodies, bytes read and not yet
// parsed), all requests together, against a budget. Bytes are taken as they
// arrive and given back when their request ends.
class RequestMemory {
 public:
  explicit RequestMemory(long long budget) : budget_(budget) {}

  long long Budget() const { return budget_; }
  long long Used() const { return used_.load(); }
  long long Left() const { return budget_ - used_.load(); }
  // Takes `bytes` when they fit what is left; false (nothing taken) otherwise.
  bool Take(long long bytes);
  // Takes `bytes` whatever is left (an allocator's rounding beyond an estimate).
  void Force(long long bytes) { used_.fetch_add(bytes); }
  void Give(long long bytes) { used_.fetch_sub(bytes); }

 private:
  const long long budget_;
  std::atomic<long long> used_{0};
};

// Requests admitted and not yet answered: from a whole header to the end of
// its reply. The bound starts at `initial` and becomes `serving` once the
// first request has been served, so that a cold start is not flooded.
class Admission {
 public:
  Admission(int initial, int serving) : limit_(initial), serving_(serving) {}

  // True when one more fits; it is then counted until Leave().
  bool Enter();
  void Leave() { inFlight_.fetch_sub(1); }
  void Served() { limit_.store(serving_); }
  int InFlight() const { return inFlight_.load(); }
  int Limit() const { return limit_.load(); }

 private:
  std::atomic<int> inFlight_{0};
  std::atomic<int> limit_;
  const int serving_;
};

// Open connections per client address. A refusal is logged once until the
// address falls below its bound again.
class AddressBound {
 public:
  explicit AddressBound(int most) : most_(most) {}

  enum class Verdict { Counted, Refused, RefusedAndLog };
  Verdict Enter(const std::string& address);
  void Leave(const std::string& address);
  int Most() const { return most_; }

 private:
  const int most_;
  std::mutex lock_;
  std::map<std::string, int> open_;
  std::set<std::string> refusedLogged_;
};

}  // namespace corvan::transport
