/*
 * Keeps, under one lock, a failure count and an end of wait for each address: Esito updates them,
 * Consentito only reads them, and Sfoltisci makes room before a new address enters a full table.
 */
#include "api/admin/Rallentatore.h"

#include <algorithm>

namespace corvan {

bool RallentatoreSemplice::Consentito(const std::string& indirizzo) {
  std::lock_guard guard(lock_);
  auto it = indirizzi_.find(indirizzo);
  return it == indirizzi_.end() || std::chrono::steady_clock::now() >= it->second.finoA;
}

void RallentatoreSemplice::Esito(const std::string& indirizzo, bool riuscito) {
  const auto adesso = std::chrono::steady_clock::now();
  std::lock_guard guard(lock_);
  if (riuscito) {
    indirizzi_.erase(indirizzo);
    return;
  }
  if (indirizzi_.size() >= kIndirizzi && !indirizzi_.count(indirizzo)) Sfoltisci(adesso);
  Stato& s = indirizzi_[indirizzo];
  ++s.falliti;
  if (s.falliti >= kTentativiLiberi) {
    // The fifth failure gives exponent 0 and one second, the thirteenth 256 seconds; from the
    // fourteenth 512 is cut to 300. The limit of 9 also keeps the shift from overflowing as
    // failures pile up.
    const int esponente = std::min(s.falliti - kTentativiLiberi, 9);
    s.finoA = adesso + std::min<std::chrono::seconds>(std::chrono::seconds(1 << esponente), kAttesaMassima);
  }
}

void RallentatoreSemplice::Sfoltisci(std::chrono::steady_clock::time_point adesso) {
  for (auto it = indirizzi_.begin(); it != indirizzi_.end();)
    it = it->second.finoA <= adesso ? indirizzi_.erase(it) : std::next(it);
  if (indirizzi_.size() < kIndirizzi) return;
  auto piuVecchio = std::min_element(indirizzi_.begin(), indirizzi_.end(),
                                     [](const auto& a, const auto& b) { return a.second.finoA < b.second.finoA; });
  indirizzi_.erase(piuVecchio);
}

}  // namespace corvan
