#pragma once
// The table of (client address, user code) pairs written by successful logins
// and read by the login check of every other route. It lives as long as the
// process and is empty after every start.
//
// Bounded: a pair unused (no login, no request checked) for `scadenza`
// expires, and at most `massimo` pairs are kept, the least recently used going
// first when another one comes. A terminal whose pair went is refused as one
// that never logged in, and logs in again.
//
// Thread-safe: one lock, held only for the lookup or update of a single pair
// (with the removal of the pairs it finds expired), or for copying the most
// recent pairs, for the status page.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agents/user/NomiUtenti.h"

namespace corvan {

class ParametriServizio;

class RegistroLogin {
 public:
  using Orologio = std::chrono::steady_clock;

  struct Regole {
    // "ScadenzaLogin", in hours; zero: pairs never expire.
    std::chrono::hours scadenza{24};
    std::size_t massimo = 100000;

    // "ScadenzaLogin" of section CONFIG: 24 when missing, not a whole number,
    // negative or above 87600 (ten years).
    static Regole Leggi(const ParametriServizio& parametri);
  };

  RegistroLogin();  // the default rules, the steady clock
  explicit RegistroLogin(Regole regole, std::function<Orologio::time_point()> ora = Orologio::now);
  RegistroLogin(const RegistroLogin&) = delete;
  RegistroLogin& operator=(const RegistroLogin&) = delete;

  // Adds the pair, or refreshes the time of its last login.
  void Registra(const std::string& clientAddress, std::int32_t userId);
  // True when the pair is in the table and has not expired; a pair found has
  // its time of last request set to now.
  bool Contiene(const std::string& clientAddress, std::int32_t userId);

  struct Voce {
    std::string indirizzo;
    std::int32_t utente = 0;
    std::chrono::system_clock::time_point ultimoLogin;
    std::chrono::system_clock::time_point ultimaRichiesta;
  };
  // A copy of at most `massimo` pairs, the most recently used first.
  std::vector<Voce> Elenco(std::size_t massimo) const;
  // Pairs in the table that have not expired.
  std::size_t Numero() const;

  const Regole& Impostazioni() const { return regole_; }

  // The names of the users who logged in, for the status page.
  NomiUtenti& Nomi() { return nomi_; }
  const NomiUtenti& Nomi() const { return nomi_; }

 private:
  struct Coppia {
    std::string indirizzo;
    std::int32_t utente = 0;
    std::chrono::system_clock::time_point login;
    std::chrono::system_clock::time_point richiesta;
    Orologio::time_point uso;  // login or request, whichever came last
  };
  using Ordine = std::list<Coppia>;  // most recently used first
  // The key points into the list's node, which stays where it is.
  using Chiave = std::pair<std::string_view, std::int32_t>;

  bool Scaduta(const Coppia& coppia, Orologio::time_point ora) const;
  // Removes the expired pairs, which are the least recently used ones.
  void TogliScadute(Orologio::time_point ora);

  const Regole regole_;
  const std::function<Orologio::time_point()> ora_;
  mutable std::mutex lock_;
  Ordine ordine_;
  std::map<Chiave, Ordine::iterator> indice_;
  NomiUtenti nomi_;
};

}  // namespace corvan
