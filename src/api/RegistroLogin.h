#pragma once
// The table of (client address, user code) pairs written by successful logins
// and read by the login check of every other route. It lives as long as the
// process and is empty after every start; entries do not expire.
// Thread-safe: one lock, held only for the lookup or update of a single pair
// (or for copying the table, for the status page).

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "api/NomiUtenti.h"

namespace corvan {

class RegistroLogin {
 public:
  // Adds the pair, or refreshes the time of its last login.
  void Registra(const std::string& clientAddress, std::int32_t userId);
  // True when the pair is in the table; a pair found has its time of last
  // request set to now.
  bool Contiene(const std::string& clientAddress, std::int32_t userId) const;

  struct Voce {
    std::string indirizzo;
    std::int32_t utente = 0;
    std::chrono::system_clock::time_point ultimoLogin;
    std::chrono::system_clock::time_point ultimaRichiesta;
  };
  // A copy of the table, in address and user order.
  std::vector<Voce> Elenco() const;

  // The names of the users who logged in, for the status page.
  NomiUtenti& Nomi() { return nomi_; }
  const NomiUtenti& Nomi() const { return nomi_; }

 private:
  struct Tempi {
    std::chrono::system_clock::time_point login;
    std::chrono::system_clock::time_point richiesta;
  };
  mutable std::mutex lock_;
  mutable std::map<std::pair<std::string, std::int32_t>, Tempi> entries_;
  NomiUtenti nomi_;
};

}  // namespace corvan
