#pragma once
// Throttling of failed password attempts by client address. The interface is
// what the administration listener needs; RallentatoreSemplice is the one it
// uses unless it is given another (the terminals' login throttle can take its
// place by implementing this interface).

#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace corvan {

class Rallentatore {
 public:
  virtual ~Rallentatore() = default;
  // True when `indirizzo` may try now.
  virtual bool Consentito(const std::string& indirizzo) = 0;
  // The outcome of a try that was allowed.
  virtual void Esito(const std::string& indirizzo, bool riuscito) = 0;
};

// After kTentativiLiberi failures in a row an address waits one second before
// its next try, doubling with each further failure up to kAttesaMassima; a
// success clears it. At most kIndirizzi addresses are remembered: when the
// table is full, the entries whose wait is over are dropped first, then the
// oldest. Thread-safe.
class RallentatoreSemplice final : public Rallentatore {
 public:
  static constexpr int kTentativiLiberi = 5;
  static constexpr std::chrono::seconds kAttesaMassima{300};
  static constexpr std::size_t kIndirizzi = 4096;

  bool Consentito(const std::string& indirizzo) override;
  void Esito(const std::string& indirizzo, bool riuscito) override;

 private:
  struct Stato {
    int falliti = 0;
    std::chrono::steady_clock::time_point finoA;
  };
  void Sfoltisci(std::chrono::steady_clock::time_point adesso);

  std::mutex lock_;
  std::map<std::string, Stato> indirizzi_;
};

}  // namespace corvan
