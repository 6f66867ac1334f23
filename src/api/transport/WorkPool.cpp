#include "api/transport/WorkPool.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace corvan::transport {

struct WorkPool::Inner {
  explicit Inner(int m) : most(m) {}
  const int most;
  mutable std::mutex lock;  // guards what follows
  std::condition_variable arrived;
  std::condition_variable ended;
  std::deque<std::function<void()>> queue;
  // Threads looking for work without the lock before they sleep: work queued
  // while one looks needs no wake-up.
  std::atomic<int> spinning{0};
  std::atomic<std::size_t> queued{0};
  std::vector<std::thread> threads;
  int idle = 0;
  int busy = 0;
  bool closed = false;
  bool stopped = false;
  bool allEnded = false;
};

namespace {

// A thread with nothing to do for this long ends (one is always kept), so
// that a burst's threads do not stay for good.
constexpr std::chrono::seconds kIdleEnd{5};
// How long a thread that has run out of work looks for more before it sleeps.
constexpr std::chrono::microseconds kLookAround{50};

// A short wait of the processor while looking for work (no system call: a
// yield would be a context switch of its own).
inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::atomic_signal_fence(std::memory_order_seq_cst);
#endif
}

void Work(std::shared_ptr<WorkPool::Inner> inner) {
  std::unique_lock lock(inner->lock);
  for (;;) {
    if (inner->queue.empty() && !inner->closed) {
      // Under load the next request comes within microseconds: looking for it
      // a moment spares a sleep and a wake-up (two context switches).
      inner->spinning.fetch_add(1);
      lock.unlock();
      const auto until = std::chrono::steady_clock::now() + kLookAround;
      while (inner->queued.load() == 0 && std::chrono::steady_clock::now() < until) Pause();
      inner->spinning.fetch_sub(1);
      lock.lock();
    }
    ++inner->idle;
    const bool woken =
        inner->arrived.wait_for(lock, kIdleEnd, [&] { return inner->closed || !inner->queue.empty(); });
    --inner->idle;
    if (!woken && inner->threads.size() > 1) {
      // Leaves the pool: its entry goes, detached, since it cannot join itself.
      const auto self = std::this_thread::get_id();
      for (auto it = inner->threads.begin(); it != inner->threads.end(); ++it) {
        if (it->get_id() != self) continue;
        it->detach();
        inner->threads.erase(it);
        return;
      }
    }
    if (!woken) continue;
    if (inner->queue.empty()) return;  // closed and nothing left
    std::function<void()> work = std::move(inner->queue.front());
    inner->queue.pop_front();
    inner->queued.fetch_sub(1);
    ++inner->busy;
    lock.unlock();
    work();
    work = nullptr;  // what it holds goes before the count says it ended
    lock.lock();
    --inner->busy;
    if (inner->busy == 0 && inner->queue.empty()) inner->ended.notify_all();
  }
}

}  // namespace

WorkPool::WorkPool(int most) : inner_(std::make_shared<Inner>(most < 1 ? 1 : most)) {}

WorkPool::~WorkPool() { Stop(std::chrono::seconds(1)); }

bool WorkPool::Run(std::function<void()> work) {
  std::lock_guard guard(inner_->lock);
  if (inner_->closed) return false;
  inner_->queue.push_back(std::move(work));
  inner_->queued.fetch_add(1);
  const int looking = inner_->spinning.load();
  // A thread is started only when none is free for this work.
  if (inner_->idle + looking < static_cast<int>(inner_->queue.size()) &&
      static_cast<int>(inner_->threads.size()) < inner_->most)
    inner_->threads.emplace_back(Work, inner_);
  // More work than threads looking for it: a sleeping one is woken.
  if (static_cast<int>(inner_->queue.size()) > looking) inner_->arrived.notify_one();
  return true;
}

int WorkPool::Busy() const {
  std::lock_guard guard(inner_->lock);
  return inner_->busy;
}

int WorkPool::Threads() const {
  std::lock_guard guard(inner_->lock);
  return static_cast<int>(inner_->threads.size());
}

bool WorkPool::Stop(std::chrono::milliseconds within) {
  std::vector<std::thread> threads;
  {
    std::unique_lock lock(inner_->lock);
    if (inner_->stopped) return inner_->allEnded;
    inner_->stopped = true;
    inner_->closed = true;
    inner_->arrived.notify_all();
    inner_->allEnded =
        inner_->ended.wait_for(lock, within, [&] { return inner_->busy == 0 && inner_->queue.empty(); });
    threads.swap(inner_->threads);
  }
  for (auto& thread : threads) {
    if (inner_->allEnded)
      thread.join();
    else
      thread.detach();
  }
  return inner_->allEnded;
}

}  // namespace corvan::transport
