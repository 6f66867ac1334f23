/*
 * Grants each key to one holder at a time through a map of key states under one mutex. Blocca()
 * marks the key as held and hands out a guard; the guard gives it back once, on release,
 * destruction or reassignment. An entry is erased when its holder leaves and nobody waits.
 */
#include "base/BloccoPerChiave.h"

#include "base/Misure.h"

namespace corvan {

BloccoPerChiave::Guardia::Guardia(Guardia&& altra) noexcept
    : blocco_(altra.blocco_), chiave_(std::move(altra.chiave_)) {
  altra.blocco_ = nullptr;
}

BloccoPerChiave::Guardia& BloccoPerChiave::Guardia::operator=(Guardia&& altra) noexcept {
  if (this != &altra) {
    Rilascia();
    blocco_ = altra.blocco_;
    chiave_ = std::move(altra.chiave_);
    altra.blocco_ = nullptr;
  }
  return *this;
}

BloccoPerChiave::Guardia::~Guardia() { Rilascia(); }

void BloccoPerChiave::Guardia::Rilascia() noexcept {
  if (!blocco_) return;
  blocco_->Rilascia(chiave_);
  blocco_ = nullptr;
}

BloccoPerChiave::Guardia BloccoPerChiave::Blocca(const std::string& chiave, std::chrono::milliseconds attesa) {
  const auto scadenza = std::chrono::steady_clock::now() + attesa;
  std::unique_lock lock(lock_);
  // This reference survives the wait: map nodes do not move, and a counted waiter keeps its entry
  // from being erased.
  Stato& stato = chiavi_[chiave];
  if (stato.tenuta) {
    ++stato.inAttesa;
    const bool presa = libera_.wait_until(lock, scadenza, [&] { return !stato.tenuta; });
    --stato.inAttesa;
    misure::AttesaBlocco(std::chrono::steady_clock::now() - (scadenza - attesa), !presa);  // metrics hook
    if (!presa) {
      if (stato.inAttesa == 0 && !stato.tenuta) chiavi_.erase(chiave);
      return Guardia();
    }
  }
  stato.tenuta = true;
  return Guardia(this, chiave);
}

void BloccoPerChiave::Rilascia(const std::string& chiave) noexcept {
  {
    std::lock_guard lock(lock_);
    auto it = chiavi_.find(chiave);
    if (it == chiavi_.end()) return;
    it->second.tenuta = false;
    if (it->second.inAttesa == 0) chiavi_.erase(it);
  }
  // All keys share one condition variable, so notify_one could wake a waiter for a different key
  // and leave the right one asleep.
  libera_.notify_all();
}

std::size_t BloccoPerChiave::ChiaviInUso() const {
  std::lock_guard lock(lock_);
  return chiavi_.size();
}

}  // namespace corvan
