/*
 * Keeps the logged-in pairs in one mutex-guarded map, which Registra writes, Contiene checks and
 * touches, and Elenco copies out.
 */
#include "api/RegistroLogin.h"

namespace corvan {

void RegistroLogin::Registra(const std::string& clientAddress, std::int32_t userId) {
  auto now = std::chrono::system_clock::now();
  std::lock_guard guard(lock_);
  // Replaces both times, so a new login also restarts the last request.
  entries_[{clientAddress, userId}] = Tempi{now, now};
}

bool RegistroLogin::Contiene(const std::string& clientAddress, std::int32_t userId) const {
  auto now = std::chrono::system_clock::now();
  std::lock_guard guard(lock_);
  auto found = entries_.find({clientAddress, userId});
  if (found == entries_.end()) return false;
  // This write inside a const method is why entries_ is mutable.
  found->second.richiesta = now;
  return true;
}

std::vector<RegistroLogin::Voce> RegistroLogin::Elenco() const {
  std::lock_guard guard(lock_);
  std::vector<Voce> elenco;
  elenco.reserve(entries_.size());
  for (const auto& [chiave, tempi] : entries_)
    elenco.push_back(Voce{chiave.first, chiave.second, tempi.login, tempi.richiesta});
  return elenco;
}

}  // namespace corvan
