#include "base/KeyedLock.h"

#include "base/Metrics.h"

namespace corvan {

KeyedLock::Guard::Guard(Guard&& other) noexcept
    : owner_(other.owner_), key_(std::move(other.key_)) {
  other.owner_ = nullptr;
}

KeyedLock::Guard& KeyedLock::Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    Release();
    owner_ = other.owner_;
    key_ = std::move(other.key_);
    other.owner_ = nullptr;
  }
  return *this;
}

KeyedLock::Guard::~Guard() { Release(); }

void KeyedLock::Guard::Release() noexcept {
  if (!owner_) return;
  owner_->Release(key_);
  owner_ = nullptr;
}

KeyedLock::Guard KeyedLock::Lock(const std::string& key, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::unique_lock lock(lock_);
  State& state = keys_[key];
  if (state.held) {
    ++state.waiting;
    const bool taken = freed_.wait_until(lock, deadline, [&] { return !state.held; });
    --state.waiting;
    metrics::LockWait(std::chrono::steady_clock::now() - (deadline - wait), !taken);      // metrics hook
    if (!taken) {
      if (state.waiting == 0 && !state.held) keys_.erase(key);
      return Guard();
    }
  }
  state.held = true;
  return Guard(this, key);
}

void KeyedLock::Release(const std::string& key) noexcept {
  {
    std::lock_guard lock(lock_);
    auto it = keys_.find(key);
    if (it == keys_.end()) return;
    it->second.held = false;
    if (it->second.waiting == 0) keys_.erase(it);
  }
  freed_.notify_all();
}

std::size_t KeyedLock::KeysInUse() const {
  std::lock_guard lock(lock_);
  return keys_.size();
}

}  // namespace corvan
