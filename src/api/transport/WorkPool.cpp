#include "api/transport/WorkPool.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace corvan::transport {

namespace {

using Clock = std::chrono::steady_clock;

// A thread with nothing to do for this long ends (the `forIo` first ones
// stay), so that a burst's threads do not stay for good.
constexpr std::chrono::seconds kIdleEnd{5};
// An action running longer than this waits (a database, a printer) rather
// than computes: it no longer counts against the processors.
constexpr std::chrono::milliseconds kSlow{1};

// Actions begun within kSlow that may run at once, whatever the processors:
// the threads that stay are bounded with them.
constexpr int kMostComputing = 16;

}  // namespace

int WorkPool::Processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

struct WorkPool::Inner {
  Inner(int f, int m, int processors)
      : forIo(std::max(1, f)),
        most(std::max({1, m, forIo + 1})),
        computing(std::max(
            1, std::min({most - forIo, processors > 0 ? processors : WorkPool::Processors(), kMostComputing}))) {}

  struct Runner {
    std::thread thread;
    bool exited = false;  // its function has returned (joinable at once)
    bool acting = false;
    Clock::time_point since;  // when its action began
  };

  const int forIo;
  const int most;
  const int computing;  // actions begun within kSlow that may run at once
  boost::asio::io_context* io = nullptr;
  mutable std::mutex lock;  // guards what follows
  std::condition_variable ended;    // the last action ended
  std::condition_variable exiting;  // a thread has exited
  std::list<Runner> runners;
  std::deque<std::function<void()>> queue;
  std::unique_ptr<boost::asio::steady_timer> rescue;  // set while the queue waits, from Start() to Join()
  bool rescueSet = false;
  int threads = 0;   // running
  int acting = 0;    // in an action
  int reserved = 0;  // turns given to work waiting, not yet taken
  int stayed = 0;    // threads started to stay
  bool closed = false;
  bool stopped = false;
  bool allEnded = false;

  // Actions begun within kSlow, and the turns given to begin.
  int Computing(Clock::time_point now) const {
    int n = reserved;
    for (const Runner& r : runners)
      if (r.acting && now - r.since < kSlow) ++n;
    return n;
  }
  // Under `lock`: the calling thread takes an action if the processors and
  // the threads allow it, starting a thread to leave `forIo` free.
  bool Take(const std::shared_ptr<Inner>& self, Clock::time_point now);
  // Under `lock`: the work waiting that may have its turn now, taken off the
  // queue (and the rescue set again while some is left).
  std::vector<std::function<void()>> Turns(const std::shared_ptr<Inner>& self, Clock::time_point now, int most);
  void StartThread(const std::shared_ptr<Inner>& self);
  void SetRescue(const std::shared_ptr<Inner>& self);
};

namespace {

thread_local std::list<WorkPool::Inner::Runner>::iterator tRunner;
thread_local const WorkPool::Inner* tPool = nullptr;

void RunThread(std::shared_ptr<WorkPool::Inner> inner, std::list<WorkPool::Inner::Runner>::iterator self,
               bool stays) {
  tRunner = self;
  tPool = inner.get();
  boost::asio::io_context& io = *inner->io;
  // A thread that stays runs the context as it is meant to be run (one that
  // returns after each handler wakes another thread each time it finds
  // nothing); one started beyond them looks for work a handler at a time.
  if (stays) io.run();
  while (!io.stopped()) {
    if (io.run_one_for(kIdleEnd) > 0 || io.stopped()) continue;
    std::lock_guard guard(inner->lock);
    if (!inner->stopped && inner->threads - inner->acting - 1 >= inner->forIo) {
      // Leaves the pool: its entry goes, detached, since it cannot join itself.
      --inner->threads;
      self->thread.detach();
      inner->runners.erase(self);
      return;
    }
  }
  std::lock_guard guard(inner->lock);
  self->exited = true;
  --inner->threads;
  inner->exiting.notify_all();
}

}  // namespace

void WorkPool::Inner::StartThread(const std::shared_ptr<Inner>& self) {
  const auto at = runners.emplace(runners.end());
  // Those that the processors keep busy stay; those beyond (for actions that
  // wait) end when idle.
  const bool stays = static_cast<int>(runners.size()) <= forIo + computing && stayed < forIo + computing;
  if (stays) ++stayed;
  at->thread = std::thread(RunThread, self, at, stays);
  ++threads;
}

bool WorkPool::Inner::Take(const std::shared_ptr<Inner>& self, Clock::time_point now) {
  if (Computing(now) >= computing) return false;
  // The caller, one of the threads, is free until now.
  if (threads - acting - 1 < forIo) {
    if (threads >= most) return false;
    StartThread(self);
  }
  ++acting;
  if (tPool == this) {
    tRunner->acting = true;
    tRunner->since = now;
  }
  return true;
}

std::vector<std::function<void()>> WorkPool::Inner::Turns(const std::shared_ptr<Inner>& self, Clock::time_point now,
                                                          int most) {
  std::vector<std::function<void()>> turns;
  // Each gets its turn on a thread free now, or on one started for it.
  int room = std::max(0, computing - Computing(now));
  const int freeThreads = threads - acting + (this->most - threads);
  room = std::min({room, freeThreads - forIo, most});
  for (; room > 0 && !queue.empty(); --room) {
    turns.push_back(std::move(queue.front()));
    queue.pop_front();
    ++reserved;
  }
  if (!queue.empty()) SetRescue(self);
  return turns;
}

void WorkPool::Inner::SetRescue(const std::shared_ptr<Inner>& self) {
  if (rescueSet || !rescue || closed) return;
  rescueSet = true;
  rescue->expires_after(kSlow);
  rescue->async_wait([self](const boost::system::error_code& ec) {
    std::vector<std::function<void()>> turns;
    {
      std::lock_guard guard(self->lock);
      self->rescueSet = false;
      if (ec) return;
      turns = self->Turns(self, Clock::now(), self->most);
    }
    for (auto& resume : turns) resume();
  });
}

WorkPool::WorkPool(int forIo, int most, int processors)
    : inner_(std::make_shared<Inner>(forIo, most, processors)) {}

WorkPool::~WorkPool() {
  Stop(std::chrono::milliseconds(0));
  // Threads still running (the server was never stopped, or left them in an
  // action) keep the inner state; they are not waited for here, since the
  // pool may go with the last connection, on one of its own threads.
  std::lock_guard guard(inner_->lock);
  for (auto& runner : inner_->runners)
    if (runner.thread.joinable()) runner.thread.detach();
}

void WorkPool::Start(boost::asio::io_context& io) {
  std::lock_guard guard(inner_->lock);
  if (inner_->io) return;
  inner_->io = &io;
  inner_->rescue = std::make_unique<boost::asio::steady_timer>(io);
  for (int i = 0; i < inner_->forIo; ++i) inner_->StartThread(inner_);
}

WorkPool::Turn WorkPool::Enter() {
  std::lock_guard guard(inner_->lock);
  if (inner_->closed) return Turn::Closed;
  // Work waiting keeps its place: a newcomer queues behind it.
  if (!inner_->queue.empty() || !inner_->Take(inner_, Clock::now())) return Turn::Full;
  return Turn::Now;
}

WorkPool::Turn WorkPool::Queue(std::function<void()>& resume, bool resumed) {
  std::lock_guard guard(inner_->lock);
  if (resumed && inner_->reserved > 0) --inner_->reserved;  // its turn is taken now
  if (inner_->closed) return Turn::Closed;
  if ((resumed || inner_->queue.empty()) && inner_->Take(inner_, Clock::now())) return Turn::Now;
  if (resumed)  // back to the front, where it was
    inner_->queue.push_front(std::move(resume));
  else
    inner_->queue.push_back(std::move(resume));
  inner_->SetRescue(inner_);
  return Turn::Queued;
}

void WorkPool::Leave() {
  std::vector<std::function<void()>> turns;
  {
    std::lock_guard guard(inner_->lock);
    --inner_->acting;
    if (tPool == inner_.get()) tRunner->acting = false;
    if (!inner_->queue.empty()) turns = inner_->Turns(inner_, Clock::now(), 1);
    if (inner_->acting == 0 && inner_->queue.empty()) inner_->ended.notify_all();
  }
  for (auto& resume : turns) resume();
}

int WorkPool::Busy() const {
  std::lock_guard guard(inner_->lock);
  return inner_->acting;
}

int WorkPool::Threads() const {
  std::lock_guard guard(inner_->lock);
  return inner_->threads;
}

bool WorkPool::Stop(std::chrono::milliseconds within) {
  std::unique_lock lock(inner_->lock);
  if (inner_->stopped) return inner_->allEnded;
  inner_->stopped = true;
  inner_->allEnded =
      inner_->ended.wait_for(lock, within, [&] { return inner_->acting == 0 && inner_->queue.empty(); });
  inner_->closed = true;
  return inner_->allEnded;
}

void WorkPool::Join() {
  std::vector<std::thread> done;
  {
    std::unique_lock lock(inner_->lock);
    // The threads free of actions leave a stopped context at once.
    inner_->exiting.wait_for(lock, std::chrono::seconds(1), [&] { return inner_->threads <= inner_->acting; });
    inner_->rescue.reset();
    for (auto it = inner_->runners.begin(); it != inner_->runners.end();) {
      if (it->exited) {
        done.push_back(std::move(it->thread));
        it = inner_->runners.erase(it);
        continue;
      }
      // Still in an action: its entry stays for it to mark its end.
      if (it->thread.joinable()) it->thread.detach();
      ++it;
    }
  }
  for (auto& thread : done) thread.join();
}

}  // namespace corvan::transport
