/*
 * Keeps the pairs in a list ordered by use, with a map into its nodes for lookup. Registra and
 * Contiene first remove what has expired, then bring the pair they touch to the front, so expiry
 * and eviction work from the back. Under the lock they only decide whether a write to the shared
 * place is due; the call follows once the lock is released.
 */
#include "agents/user/RegistroLogin.h"

#include <algorithm>

#include "base/ServiceSettings.h"

namespace corvan {

RegistroLogin::Regole RegistroLogin::Regole::Leggi(const ServiceSettings& parametri) {
  Regole regole;
  constexpr long long kPiuLunga = 87600;
  const long long ore = parametri.Integer("ScadenzaLogin", regole.scadenza.count());
  if (ore >= 0 && ore <= kPiuLunga) regole.scadenza = std::chrono::hours(ore);
  return regole;
}

RegistroLogin::RegistroLogin() : RegistroLogin(Regole{}) {}

RegistroLogin::RegistroLogin(Regole regole, std::function<Orologio::time_point()> ora)
    : regole_(std::move(regole)), ora_(std::move(ora)) {}

bool RegistroLogin::Scaduta(const Coppia& coppia, Orologio::time_point ora) const {
  return regole_.scadenza.count() > 0 && ora - coppia.uso >= regole_.scadenza;
}

void RegistroLogin::TogliScadute(Orologio::time_point ora) {
  while (!ordine_.empty() && Scaduta(ordine_.back(), ora)) {
    // The index entry goes first: its key is a view of the address inside the node that pop_back
    // destroys.
    indice_.erase(Chiave{ordine_.back().indirizzo, ordine_.back().utente});
    ordine_.pop_back();
  }
}

// The pair must not be in the index already, or emplace would keep the old entry and leave the new
// node without one. A massimo of 0 works as 1.
void RegistroLogin::Aggiungi(Coppia coppia) {
  while (!ordine_.empty() && ordine_.size() >= std::max<std::size_t>(regole_.massimo, 1)) {
    indice_.erase(Chiave{ordine_.back().indirizzo, ordine_.back().utente});
    ordine_.pop_back();
  }
  ordine_.push_front(std::move(coppia));
  indice_.emplace(Chiave{ordine_.front().indirizzo, ordine_.front().utente}, ordine_.begin());
}

RegistroLogin::Orologio::duration RegistroLogin::IntervalloCondivisione() const {
  Orologio::duration intervallo = kIntervalloCondivisione;
  // The default 24 hours give 2 hours, so the 5 minutes stand; an expiry of 1 hour gives exactly 5
  // minutes.
  if (regole_.scadenza.count() > 0)
    intervallo = std::min<Orologio::duration>(intervallo, Orologio::duration(regole_.scadenza) / 12);
  return intervallo;
}

void RegistroLogin::Registra(const std::string& clientAddress, std::int32_t userId) {
  const auto uso = ora_();
  const auto adesso = std::chrono::system_clock::now();
  // A new login of a pair written to the shared place within the interval
  // (logins sent again and again) writes nothing more there.
  bool condividi = true;
  {
    std::lock_guard guard(lock_);
    TogliScadute(uso);
    if (auto found = indice_.find(Chiave{clientAddress, userId}); found != indice_.end()) {
      Coppia& coppia = *found->second;
      coppia.login = coppia.richiesta = adesso;
      coppia.uso = uso;
      condividi = uso - coppia.condivisa >= IntervalloCondivisione();
      // Stamped under the lock, before the write, so that a second thread arriving meanwhile does
      // not write too. The stamp stays even if the write fails, so the next one waits for the
      // interval.
      if (condividi) coppia.condivisa = uso;
      ordine_.splice(ordine_.begin(), ordine_, found->second);
    } else {
      Aggiungi(Coppia{clientAddress, userId, adesso, adesso, uso, uso});
    }
  }
  if (condivisione_ && condividi) condivisione_->Registrata(clientAddress, userId);
}

bool RegistroLogin::Contiene(const std::string& clientAddress, std::int32_t userId) {
  const auto uso = ora_();
  const auto adesso = std::chrono::system_clock::now();
  bool condividi = false;
  {
    std::lock_guard guard(lock_);
    TogliScadute(uso);
    auto found = indice_.find(Chiave{clientAddress, userId});
    if (found == indice_.end()) {
      if (!condivisione_) return false;
    } else {
      Coppia& coppia = *found->second;
      coppia.richiesta = adesso;
      coppia.uso = uso;
      ordine_.splice(ordine_.begin(), ordine_, found->second);
      if (!condivisione_) return true;
      if (uso - coppia.condivisa < IntervalloCondivisione()) return true;
      coppia.condivisa = uso;
      condividi = true;
    }
  }
  // Set only for a pair found here whose write is due; a pair not found goes on to the shared
  // place.
  if (condividi) {
    condivisione_->Usata(clientAddress, userId);
    return true;
  }
  return DallaCondivisione(clientAddress, userId);
}

bool RegistroLogin::DallaCondivisione(const std::string& clientAddress, std::int32_t userId) {
  const std::optional<std::chrono::seconds> eta = condivisione_->Eta(clientAddress, userId);
  if (!eta || (regole_.scadenza.count() > 0 && *eta >= regole_.scadenza)) return false;
  const auto uso = ora_();
  const auto adesso = std::chrono::system_clock::now();
  {
    std::lock_guard guard(lock_);
    // Looked up again because the lock was not held during Eta: another thread may have added the
    // pair since, and Aggiungi must not add it twice.
    if (auto found = indice_.find(Chiave{clientAddress, userId}); found != indice_.end()) {
      found->second->richiesta = adesso;
      found->second->uso = uso;
      ordine_.splice(ordine_.begin(), ordine_, found->second);
    } else {
      // Its login time here is the time it was last used anywhere, as near as is known.
      const auto login = adesso - std::chrono::duration_cast<std::chrono::system_clock::duration>(*eta);
      // With an age of 3 hours the login shown is 3 hours ago, but uso is now: this request is a
      // use, and the full expiry starts again.
      Aggiungi(Coppia{clientAddress, userId, login, adesso, uso, uso});
    }
  }
  condivisione_->Usata(clientAddress, userId);
  return true;
}

std::vector<RegistroLogin::Voce> RegistroLogin::Elenco(std::size_t massimo) const {
  const auto ora = ora_();
  std::lock_guard guard(lock_);
  std::vector<Voce> elenco;
  elenco.reserve(std::min(massimo, ordine_.size()));
  // The order by use lets the copy stop at the first expired pair, as those behind it were used no
  // later.
  for (auto it = ordine_.begin(); it != ordine_.end() && elenco.size() < massimo && !Scaduta(*it, ora); ++it)
    elenco.push_back(Voce{it->indirizzo, it->utente, it->login, it->richiesta});
  return elenco;
}

std::size_t RegistroLogin::Numero() const {
  const auto ora = ora_();
  std::lock_guard guard(lock_);
  std::size_t scadute = 0;
  // Counted from the back, so the walk ends at the first live pair; the expired ones stay for the
  // next Registra or Contiene to remove.
  for (auto it = ordine_.rbegin(); it != ordine_.rend() && Scaduta(*it, ora); ++it) ++scadute;
  return ordine_.size() - scadute;
}

}  // namespace corvan
