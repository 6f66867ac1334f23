#pragma once
// Throttling of failed password attempts by client address. The interface is
// what the administration listener needs; AddressThrottle is the one it
// uses unless it is given another.

#include <chrono>
#include <cstddef>
#include <string>

#include "agents/user/LoginThrottle.h"

namespace corvan {

class Throttle {
 public:
  virtual ~Throttle() = default;
  // True when `indirizzo` may try now.
  virtual bool Allowed(const std::string& indirizzo) = 0;
  // The outcome of a try that was allowed.
  virtual void Outcome(const std::string& indirizzo, bool riuscito) = 0;
};

// The terminals' login throttle on a table of its own (the administration
// password is no terminal's, and its failures must not hold back a terminal's
// logins or the other way round), keyed by address alone: after
// kFreeTries failures in a row an address waits one second before its
// next try, doubling with each further failure up to kLongestWait; a success
// clears it. At most kAddresses addresses are remembered, each for a while
// after its wait ends. Thread-safe.
class AddressThrottle final : public Throttle {
 public:
  static constexpr int kFreeTries = LoginThrottle::kFreeFailures;
  static constexpr std::chrono::seconds kLongestWait = LoginThrottle::kLongestBackOff;
  static constexpr std::size_t kAddresses = 4096;

  bool Allowed(const std::string& indirizzo) override;
  void Outcome(const std::string& indirizzo, bool riuscito) override;

 private:
  LoginThrottle table_{LoginThrottle::Clock::now, kAddresses};
};

}  // namespace corvan
