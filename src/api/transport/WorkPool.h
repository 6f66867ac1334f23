#pragma once
// The threads of a listener, leader and followers: each runs the listener's
// I/O context, and the one that has read a whole request runs its action
// itself and writes the reply, instead of handing the request to another
// thread and the reply back (two wake-ups a request). Before it runs an
// action it makes sure that `forIo` other threads are left free of actions,
// starting one when needed, so that the connections' bytes always have
// threads to read and write them: a slow action (a database waiting on a
// lock) holds its own thread and never delays another connection's bytes.
//
// Actions begun in the last millisecond are held to the processors the
// process may use: more of them at once would only take the processors from
// each other. One beyond that waits its turn in order (the admission of
// requests bounds how much can wait), taken by the next action that ends,
// or, when the actions running have all been running longer than that (a
// database that waits), within about a millisecond on a thread of its own,
// up to `most` threads. The first threads, as many as the processors and
// `forIo` call for, stay; threads beyond them end after a few seconds without
// anything to do.
//
// Thread-safe. Stop() waits a bounded time for the actions running; threads
// still in an action after it are left to the process's end with what they
// use (the pool's inner state and the I/O context), never waited for.

#include <chrono>
#include <functional>
#include <memory>

namespace boost::asio {
class io_context;
}

namespace corvan::transport {

class WorkPool {
 public:
  // `forIo`, `most`: at least 1; `most` is raised to `forIo` + 1 when below.
  // `processors`: the processors this pool's actions are held to (0: all
  // those the process may use; a listener with several I/O contexts gives
  // each pool its share).
  WorkPool(int forIo, int most, int processors = 0);
  // Stop() without a wait; threads still running are left detached.
  ~WorkPool();
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  // Starts the `forIo` threads on `io`, which must outlive the pool's threads
  // (or be left to the process's end with the threads Join() leaves).
  void Start(boost::asio::io_context& io);

  enum class Turn {
    Now,     // the calling thread runs the action now; Leave() follows it
    Full,    // it would be one too many now: Queue() it
    Queued,  // it waits its turn
    Closed,  // after Stop(): nothing more runs
  };
  // On one of the pool's threads, in a handler: whether this thread may run
  // an action now (a thread is started when needed to leave `forIo` free).
  // Never Queued.
  Turn Enter();
  // After Enter() said Full: queues `resume` (Queued), or says Now when room
  // has been made meanwhile (`resume` is left as it is). When its turn comes,
  // `resume` is called on one of the pool's threads, outside any action: it
  // must not throw and must not block; it schedules the work, which then
  // calls Queue() again with `resumed` (Now, or back to the queue's front, or
  // Closed; a work that no longer runs takes its Now and Leave()s at once).
  Turn Queue(std::function<void()>& resume, bool resumed = false);
  // After an action Enter() or Queue() allowed: the thread is free for I/O
  // again, and the first work waiting gets its turn.
  void Leave();

  // Threads running an action now.
  int Busy() const;
  // Threads running now.
  int Threads() const;
  // Takes no more work, waits up to `within` for the actions running and the
  // work queued to end; true if they all ended. Called again, returns the
  // first answer.
  bool Stop(std::chrono::milliseconds within);
  // After Stop() and once the I/O context has been stopped: joins the threads
  // that end within a short wait and leaves the others (still in an action)
  // detached.
  void Join();

  struct Inner;

  // The processors this process may run on.
  static int Processors();

 private:
  std::shared_ptr<Inner> inner_;
};

}  // namespace corvan::transport
