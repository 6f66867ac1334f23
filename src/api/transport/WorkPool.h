#pragma once
// The threads that run requests' actions, apart from the threads that read
// and write connections: a slow action (a database waiting on a lock) holds
// one of these and never delays another connection's bytes. Threads start
// as work arrives, up to `most`, and end after a few seconds without work
// (one stays); work beyond them waits its turn in order (the admission of
// requests bounds how much can wait).
//
// Thread-safe. Stop() waits a bounded time for the work running; threads of
// work still running after it are left to the process's end with what they
// use (the pool's inner state is theirs too), never waited for.

#include <chrono>
#include <functional>
#include <memory>

namespace corvan::transport {

class WorkPool {
 public:
  explicit WorkPool(int most);
  // Stop() with a short wait.
  ~WorkPool();
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  // Queues `work`; false after Stop(). `work` must not throw.
  bool Run(std::function<void()> work);
  // Threads running work now.
  int Busy() const;
  // Threads started so far.
  int Threads() const;
  // Takes no more work, waits up to `within` for the work queued and running
  // to end and joins the threads; true if they all ended. Otherwise the
  // threads left are detached. Called again, returns the first answer.
  bool Stop(std::chrono::milliseconds within);

  struct Inner;

 private:
  std::shared_ptr<Inner> inner_;
};

}  // namespace corvan::transport
