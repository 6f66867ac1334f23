#pragma once
// Attachments kept between requests. A request's Database takes an attachment
// from here instead of attaching, and gives it back instead of detaching; its
// transactions, statements and everything else stay the request's own. Only
// the attachment outlives the request.
//
// Keys: one per database and credentials (MakeKey: the connection string as
// the client is given it, user, password, role, dialect). A key holds the
// password, so it is never logged and never leaves this object.
//
// Bounds: at most `perKey` attachments per key, idle and in use together. A
// Take that finds none idle and the bound reached waits at most `wait` for one
// to come back, then throws DbError as a failed attach does. A thread that
// holds an attachment of the pool already, of any key, never waits: it gets
// one beyond the bound, detached again when given back. Only a thread that
// holds nothing waits, so no set of requests can wait for each other (one
// that opens the user directory twice, or the company database and then the
// user directory while another does the reverse). An attachment idle
// for `idle` is detached by a reaper thread of the pool (started on the first
// give-back, woken by the nearest expiry and by Stop/DetachAll, never waiting
// longer than that), so maintenance that needs the database alone meets no
// lingering attachment for long even when no request comes. Idle attachments
// are handed out most recently used first, so the surplus after a burst is the
// part that ages out. Within a request's deadline (OperationDeadline) a Take
// never waits beyond it, and the ping of an idle attachment runs under it.
//
// Health: an idle attachment is pinged before it is handed out, unless it was
// given back less than Limits::pingAfter ago (under load they come back within
// milliseconds, and a ping is one more exchange with the server in every
// request); one that fails the ping (killed from another connection, database
// shut down, server restarted, network gone) is dropped and the next idle one,
// or a new attachment, is tried. One that died within that time fails the
// request's first transaction, which Database starts again once on a fresh
// attachment. Give back with `healthy` false, or Discard, an
// attachment that met a connection error (IsConnectionError) or whose request
// was cancelled or stuck, or whose transaction could not be rolled back: it is
// detached, never handed out again. (The engine's count of active transactions
// is the database's, not the attachment's, so the pool cannot see a leftover
// transaction itself; a dead attachment it does see, at the next ping.)
//
// DetachAll (the bounded stop): detaches every idle attachment now, and makes
// every attachment in use at that moment detach when it comes back instead of
// being kept. The pool stays usable afterwards.
//
// Prepared statements: each attachment comes with its StatementCache, handed
// out by Take with the attachment and taken back by Give with it, so the
// statements a request prepared serve the next request on that attachment;
// the pool frees them whenever it detaches the attachment.
//
// Ownership: an attachment from Take belongs to the caller until Give or
// Discard, which take it back; the caller must give back only what Take gave
// it, once, with no transaction of its own still active on it. The pool owns
// idle attachments and detaches them at the latest when destroyed.
//
// Thread-safe. Attach, ping and detach calls run outside the pool's lock, so a
// slow server holds up only the caller that talks to it.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "db/pool/StatementCache.h"

namespace Firebird {
class IAttachment;
}

namespace corvan {

class DbError;
class ServiceSettings;

class AttachmentPool {
 public:
  struct Limits {
    int perKey = 16;                            // "ConnessioniPerDatabase"
    std::chrono::milliseconds wait{10'000};     // for a free one: "AttesaConnessione"
    std::chrono::milliseconds idle{30'000};     // "AttesaChiusuraConnessioni"
    std::chrono::milliseconds pingAfter{2'000};  // idle this long or more: pinged before use
  };
  // The limits and the on switch ("RiusoConnessioni", on unless 0) of the
  // service settings; values out of range read as the defaults.
  static Limits LimitsFrom(const ServiceSettings& settings);
  static bool EnabledIn(const ServiceSettings& settings);

  // Opens a new attachment for a key; throws (DbError) when it cannot.
  using Opener = std::function<Firebird::IAttachment*()>;

  AttachmentPool();  // the default limits
  explicit AttachmentPool(Limits limits);
  // Stops the reaper and detaches the idle attachments. Attachments still in
  // use must have come back before (they would be released without a detach).
  ~AttachmentPool();
  AttachmentPool(const AttachmentPool&) = delete;
  AttachmentPool& operator=(const AttachmentPool&) = delete;

  // The process's pool, for Database. Database uses it only once the
  // process has switched it on (the service does at start-up; tools and
  // library users attach directly) and while "RiusoConnessioni" is not 0.
  static AttachmentPool& Global();
  void SwitchOn(bool on = true) { on_.store(on, std::memory_order_relaxed); }
  bool SwitchedOn() const { return on_.load(std::memory_order_relaxed); }

  static std::string MakeKey(std::string_view connectionString, std::string_view user, std::string_view password,
                             std::string_view role, int dialect);

  // Takes effect for the next Take and the next reaper pass; a lower bound
  // leaves attachments in use alone.
  void SetLimits(const Limits& limits);
  Limits GetLimits() const;

  // An idle attachment of `key` (pinged when idle `pingAfter` or longer), or a new one from `open`
  // (always a new one when `fresh`). `reused`, when given, tells which;
  // `statements`, when given, receives the statements kept with it (empty for
  // a new one). `share`: the key's bound is `share` times the per-key bound,
  // for a database each request may hold more than one attachment of (the
  // turns database: a request's key and its operation's turns); the last
  // Take's share counts for the key.
  // Throws DbError when none comes free within the wait, and what `open`
  // throws when it fails (the slot is freed again).
  Firebird::IAttachment* Take(const std::string& key, const Opener& open, bool fresh = false,
                              bool* reused = nullptr, std::unique_ptr<StatementCache>* statements = nullptr,
                              int share = 1);
  // Back to the idle set of its key (healthy) with its statements, or
  // detached (not healthy, or in use across a DetachAll) with them freed.
  // Never throws.
  void Give(Firebird::IAttachment* attachment, bool healthy = true,
            std::unique_ptr<StatementCache> statements = {}) noexcept;
  // Detached now and forgotten; its slot is free. Never throws.
  void Discard(Firebird::IAttachment* attachment) noexcept;
  void DetachAll() noexcept;

  // True for the errors after which an attachment is no use: connection lost
  // or refused, database or attachment shut down (killed from another
  // connection included), a network read or write failed.
  static bool IsConnectionError(const DbError& error);

  // Counts for tests and the log: idle and in use, for a key or in total.
  std::size_t Idle(const std::string& key) const;
  std::size_t InUse(const std::string& key) const;
  std::size_t IdleTotal() const;
  std::size_t InUseTotal() const;

 private:
  using Clock = std::chrono::steady_clock;
  struct IdleOne {
    Firebird::IAttachment* attachment;
    Clock::time_point since;
    std::unique_ptr<StatementCache> statements;
  };
  struct PerKey {
    std::vector<IdleOne> idle;  // most recently given back last
    int inUse = 0;              // handed out, or being opened
    int closing = 0;            // being detached; still counted against the bound
    int share = 1;              // bound = share * Limits::perKey
  };
  struct Lent {
    std::string key;
    std::uint64_t generation;
    std::thread::id taker;
  };

  // Whether the calling thread holds an attachment of the pool; under lock_.
  bool HeldByThisThreadLocked() const;
  // After a slot of `key` was given up (its count lowered by the caller):
  // forgets an empty key and wakes the waiters; under lock_.
  void FreeSlotLocked(const std::string& key);
  void StartReaperLocked();
  void Reap();
  static void DetachQuietly(Firebird::IAttachment* attachment) noexcept;
  // Frees the statements kept with an attachment, then detaches it.
  static void DetachQuietly(IdleOne& one) noexcept;
  static bool Ping(Firebird::IAttachment* attachment) noexcept;

  mutable std::mutex lock_;
  std::condition_variable slotFree_;
  std::condition_variable reaperWake_;
  Limits limits_;
  std::map<std::string, PerKey> keys_;
  std::map<Firebird::IAttachment*, Lent> lent_;
  std::uint64_t generation_ = 0;
  bool stopping_ = false;
  std::thread reaper_;
  std::atomic<bool> on_{false};
};

}  // namespace corvan
