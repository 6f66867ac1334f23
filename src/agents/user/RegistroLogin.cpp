#include "agents/user/RegistroLogin.h"

#include <algorithm>

#include "base/ParametriServizio.h"

namespace corvan {

RegistroLogin::Regole RegistroLogin::Regole::Leggi(const ParametriServizio& parametri) {
  Regole regole;
  constexpr long long kPiuLunga = 87600;
  const long long ore = parametri.Intero("ScadenzaLogin", regole.scadenza.count());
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
    indice_.erase(Chiave{ordine_.back().indirizzo, ordine_.back().utente});
    ordine_.pop_back();
  }
}

void RegistroLogin::Registra(const std::string& clientAddress, std::int32_t userId) {
  const auto uso = ora_();
  const auto adesso = std::chrono::system_clock::now();
  std::lock_guard guard(lock_);
  TogliScadute(uso);
  if (auto found = indice_.find(Chiave{clientAddress, userId}); found != indice_.end()) {
    Coppia& coppia = *found->second;
    coppia.login = coppia.richiesta = adesso;
    coppia.uso = uso;
    ordine_.splice(ordine_.begin(), ordine_, found->second);
    return;
  }
  while (!ordine_.empty() && ordine_.size() >= std::max<std::size_t>(regole_.massimo, 1)) {
    indice_.erase(Chiave{ordine_.back().indirizzo, ordine_.back().utente});
    ordine_.pop_back();
  }
  ordine_.push_front(Coppia{clientAddress, userId, adesso, adesso, uso});
  indice_.emplace(Chiave{ordine_.front().indirizzo, userId}, ordine_.begin());
}

bool RegistroLogin::Contiene(const std::string& clientAddress, std::int32_t userId) {
  const auto uso = ora_();
  const auto adesso = std::chrono::system_clock::now();
  std::lock_guard guard(lock_);
  TogliScadute(uso);
  auto found = indice_.find(Chiave{clientAddress, userId});
  if (found == indice_.end()) return false;
  found->second->richiesta = adesso;
  found->second->uso = uso;
  ordine_.splice(ordine_.begin(), ordine_, found->second);
  return true;
}

std::vector<RegistroLogin::Voce> RegistroLogin::Elenco(std::size_t massimo) const {
  const auto ora = ora_();
  std::lock_guard guard(lock_);
  std::vector<Voce> elenco;
  elenco.reserve(std::min(massimo, ordine_.size()));
  for (auto it = ordine_.begin(); it != ordine_.end() && elenco.size() < massimo && !Scaduta(*it, ora); ++it)
    elenco.push_back(Voce{it->indirizzo, it->utente, it->login, it->richiesta});
  return elenco;
}

std::size_t RegistroLogin::Numero() const {
  const auto ora = ora_();
  std::lock_guard guard(lock_);
  std::size_t scadute = 0;
  for (auto it = ordine_.rbegin(); it != ordine_.rend() && Scaduta(*it, ora); ++it) ++scadute;
  return ordine_.size() - scadute;
}

}  // namespace corvan
