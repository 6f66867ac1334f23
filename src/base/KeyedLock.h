#pragma once
// A process-wide lock per key: work on the same key (an article of an
// inventory, a line's delivery-note numbering, ...) runs one at a time inside
// this service, work on different keys runs side by side. The database cannot
// give this by itself where two requests would first read and then write rows
// that do not exist yet.
//
// A wait is always bounded: Lock gives up after the time it is given and
// returns an empty guard, so no request waits without end for another one.
// Keys live only while someone holds or waits for them.
//
// Thread-safe. The object must outlive every guard it gave (a static object
// of the user's translation unit is the usual owner).

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

namespace corvan {

class KeyedLock {
 public:
  // Holds the key from Lock until destroyed (or moved from). Empty when the
  // wait ran out.
  class Guard {
   public:
    Guard() = default;
    Guard(Guard&& other) noexcept;
    Guard& operator=(Guard&& other) noexcept;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard();

    explicit operator bool() const { return owner_ != nullptr; }
    // Gives the key back before the guard goes.
    void Release() noexcept;

   private:
    friend class KeyedLock;
    Guard(KeyedLock* owner, std::string key) : owner_(owner), key_(std::move(key)) {}
    KeyedLock* owner_ = nullptr;
    std::string key_;
  };

  KeyedLock() = default;
  KeyedLock(const KeyedLock&) = delete;
  KeyedLock& operator=(const KeyedLock&) = delete;

  // Takes `key`, waiting at most `wait` for its holder; the guard is
  // empty when the time ran out. Waiters are served in no fixed order.
  Guard Lock(const std::string& key, std::chrono::milliseconds wait);

  // Keys held or waited for now (for tests).
  std::size_t KeysInUse() const;

 private:
  void Release(const std::string& key) noexcept;

  struct State {
    bool held = false;
    int waiting = 0;
  };
  mutable std::mutex lock_;
  std::condition_variable freed_;
  std::map<std::string, State> keys_;
};

}  // namespace corvan
