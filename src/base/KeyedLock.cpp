/*
 * Serialises work per key with one map entry for each key in use, all under a single mutex and
 * condition variable. Lock marks the entry as held and returns a guard; releasing the guard clears
 * the mark, drops the entry if nobody waits, and wakes the waiters.
 */
#include "base/KeyedLock.h"

#include "base/Misure.h"

namespace corvan {

KeyedLock::Guard::Guard(Guard&& altra) noexcept
    : blocco_(altra.blocco_), chiave_(std::move(altra.chiave_)) {
  // An emptied source releases nothing when destroyed, so the key is given back once.
  altra.blocco_ = nullptr;
}

KeyedLock::Guard& KeyedLock::Guard::operator=(Guard&& altra) noexcept {
  if (this != &altra) {
    Release();
    blocco_ = altra.blocco_;
    chiave_ = std::move(altra.chiave_);
    altra.blocco_ = nullptr;
  }
  return *this;
}

KeyedLock::Guard::~Guard() { Release(); }

void KeyedLock::Guard::Release() noexcept {
  if (!blocco_) return;
  blocco_->Release(chiave_);
  blocco_ = nullptr;
}

KeyedLock::Guard KeyedLock::Lock(const std::string& chiave, std::chrono::milliseconds attesa) {
  const auto scadenza = std::chrono::steady_clock::now() + attesa;
  std::unique_lock lock(lock_);
  Stato& stato = chiavi_[chiave];
  if (stato.tenuta) {
    ++stato.inAttesa;
    // The reference stays valid during the wait: map nodes do not move, and the raised inAttesa
    // stops Release from erasing this one.
    const bool presa = libera_.wait_until(lock, scadenza, [&] { return !stato.tenuta; });
    --stato.inAttesa;
    misure::AttesaBlocco(std::chrono::steady_clock::now() - (scadenza - attesa), !presa);  // metrics hook
    if (!presa) {
      if (stato.inAttesa == 0 && !stato.tenuta) chiavi_.erase(chiave);
      return Guard();
    }
  }
  stato.tenuta = true;
  return Guard(this, chiave);
}

void KeyedLock::Release(const std::string& chiave) noexcept {
  {
    std::lock_guard lock(lock_);
    auto it = chiavi_.find(chiave);
    if (it == chiavi_.end()) return;
    it->second.tenuta = false;
    if (it->second.inAttesa == 0) chiavi_.erase(it);
  }
  // Waiters for all keys share one condition variable, so notify_one could wake one whose key is
  // still held.
  libera_.notify_all();
}

std::size_t KeyedLock::KeysInUse() const {
  std::lock_guard lock(lock_);
  return chiavi_.size();
}

}  // namespace corvan
