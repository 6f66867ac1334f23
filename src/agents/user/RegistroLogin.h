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
// Shared (Condividi): pairs are also kept where other service processes read
// them. A pair this table lacks is then looked up there, and accepted when it
// has not expired there (by its last use in any process); a pair's login and
// use are written there at most every kIntervalloCondivisione. The
// shared place is called outside the lock; its failures are its own affair
// (a pair it cannot give is one this process never saw).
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
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agents/user/NomiUtenti.h"

namespace corvan {

class ServiceSettings;

class RegistroLogin {
 public:
  using Orologio = std::chrono::steady_clock;

  struct Regole {
    // "ScadenzaLogin", in hours; zero: pairs never expire.
    std::chrono::hours scadenza{24};
    std::size_t massimo = 100000;

    // "ScadenzaLogin" of section CONFIG: 24 when missing, not a whole number,
    // negative or above 87600 (ten years).
    static Regole Leggi(const ServiceSettings& parametri);
  };

  // Where the pairs are shared. Implementations are thread-safe and never
  // throw.
  class Condivisione {
   public:
    virtual ~Condivisione() = default;
    virtual void Registrata(const std::string& clientAddress, std::int32_t userId) = 0;
    virtual void Usata(const std::string& clientAddress, std::int32_t userId) = 0;
    // Time since the pair's last use; nullopt when the pair is not known.
    virtual std::optional<std::chrono::seconds> Eta(const std::string& clientAddress, std::int32_t userId) = 0;
  };
  // The shared place's last use lags the true one by at most this (and a
  // twelfth of the expiry), so a pair unused that long less than the expiry
  // may be refused by another process.
  static constexpr std::chrono::minutes kIntervalloCondivisione{5};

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

  // Called before the table is in use (not thread-safe against the calls above).
  void Condividi(std::shared_ptr<Condivisione> condivisione) { condivisione_ = std::move(condivisione); }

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
    Orologio::time_point condivisa;  // last written to the shared place
  };
  using Ordine = std::list<Coppia>;  // most recently used first
  // The key points into the list's node, which stays where it is.
  using Chiave = std::pair<std::string_view, std::int32_t>;

  bool Scaduta(const Coppia& coppia, Orologio::time_point ora) const;
  // kIntervalloCondivisione, or a twelfth of the expiry when that is shorter.
  Orologio::duration IntervalloCondivisione() const;
  // Removes the expired pairs, which are the least recently used ones.
  void TogliScadute(Orologio::time_point ora);
  // Adds the pair, its least recently used ones going beyond the bound. Lock held.
  void Aggiungi(Coppia coppia);
  // A pair the table lacks, from the shared place; false when not there or expired.
  bool DallaCondivisione(const std::string& clientAddress, std::int32_t userId);

  const Regole regole_;
  const std::function<Orologio::time_point()> ora_;
  mutable std::mutex lock_;
  Ordine ordine_;
  std::map<Chiave, Ordine::iterator> indice_;
  NomiUtenti nomi_;
  std::shared_ptr<Condivisione> condivisione_;
};

}  // namespace corvan
