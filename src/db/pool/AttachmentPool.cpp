/*
 * Lends database attachments by key and keeps them between uses. Take hands out the idle one
 * returned last, pinging it if it has rested long enough, or reserves a slot and opens a new one;
 * Give puts it back in the idle list or detaches it. A background thread, Reap, detaches those
 * idle too long, and DetachAll empties the idle lists. The counts and lists are guarded by lock_,
 * which is let go around server calls, so a pooled attachment being detached stays counted until
 * that has ended.
 */
#include "db/pool/AttachmentPool.h"

#include <algorithm>
#include <utility>

#include "base/ServiceSettings.h"
#include "base/ServiceLog.h"
#include "db/DbError.h"
#include "db/FbClient.h"
#include "db/OperationDeadline.h"
#include "db/pool/StatementCache.h"

namespace corvan {

namespace {

// Out of range means the fallback, not the nearest bound: a ConnessioniPerDatabase of 5000 gives
// 16, not 1000.
long long Within(long long value, long long low, long long high, long long fallback) {
  return value >= low && value <= high ? value : fallback;
}

}  // namespace

AttachmentPool::Limits AttachmentPool::LimitsFrom(const ServiceSettings& settings) {
  Limits limits;
  limits.perKey = static_cast<int>(Within(settings.Integer("ConnessioniPerDatabase", 16), 1, 1000, 16));
  limits.wait = std::chrono::seconds(Within(settings.Integer("AttesaConnessione", 10), 1, 3600, 10));
  limits.idle = std::chrono::seconds(Within(settings.Integer("AttesaChiusuraConnessioni", 30), 1, 86400, 30));
  return limits;
}

bool AttachmentPool::EnabledIn(const ServiceSettings& settings) {
  return settings.Integer("RiusoConnessioni", 1) != 0;
}

AttachmentPool::AttachmentPool() : limits_(Limits{}) {}
AttachmentPool::AttachmentPool(Limits limits) : limits_(limits) {}

AttachmentPool::~AttachmentPool() {
  // Also joins the reaper, which uses the members of this object; a std::thread destroyed while
  // joinable would end the process.
  DetachAll();
  std::lock_guard lock(lock_);
  // Not given back: the owner outlives the pool, a mistake of the caller; the
  // interfaces are left to their owners.
  if (!lent_.empty()) ServiceLog().warning("Attachment pool destroyed with attachments still in use");
}

AttachmentPool& AttachmentPool::Global() {
  // Never destroyed: requests cut short by a stop may give back after static
  // destruction has begun. The bounded stop calls DetachAll instead.
  static AttachmentPool* const pool = new AttachmentPool();
  return *pool;
}

std::string AttachmentPool::MakeKey(std::string_view connectionString, std::string_view user,
                                    std::string_view password, std::string_view role, int dialect) {
  // Unit separators cannot occur in a connection string or a name.
  std::string key;
  key.reserve(connectionString.size() + user.size() + password.size() + role.size() + 8);
  key.append(connectionString).push_back('\x1f');
  key.append(user).push_back('\x1f');
  key.append(password).push_back('\x1f');
  key.append(role).push_back('\x1f');
  key.append(std::to_string(dialect));
  return key;
}

void AttachmentPool::SetLimits(const Limits& limits) {
  {
    std::lock_guard lock(lock_);
    // Called on every attach with the settings read anew: usually unchanged.
    if (limits.perKey == limits_.perKey && limits.wait == limits_.wait && limits.idle == limits_.idle &&
        limits.pingAfter == limits_.pingAfter)
      return;
    limits_ = limits;
  }
  // A higher bound may let waiting Takes in, and a new idle time changes the reaper's next expiry,
  // so both look again. A Take already waiting keeps the deadline it worked out at the start.
  slotFree_.notify_all();
  reaperWake_.notify_all();
}

AttachmentPool::Limits AttachmentPool::GetLimits() const {
  std::lock_guard lock(lock_);
  return limits_;
}

Firebird::IAttachment* AttachmentPool::Take(const std::string& key, const Opener& open, bool fresh,
                                            bool* reused, std::unique_ptr<StatementCache>* statements,
                                            int share) {
  if (reused) *reused = false;
  if (statements) statements->reset();
  std::unique_lock lock(lock_);
  // Read before any ping or open: if DetachAll runs meanwhile, say from generation 4 to 5, this
  // attachment is lent as 4 and Give detaches it instead of keeping it.
  const std::uint64_t generation = generation_;
  Clock::time_point deadline = Clock::now() + limits_.wait;
  // Never beyond the request's own deadline.
  if (const auto resta = OperationDeadline::Rimanente()) deadline = std::min(deadline, Clock::now() + *resta);
  bool reserved = false;  // this call holds one in-use slot of the key
  // The lock is let go inside the loop, so each pass looks at the key anew. `reserved` carries a
  // slot already counted in inUse from one pass to the next, so after a failed ping the slot is
  // neither counted twice nor waited for again.
  for (;;) {
    PerKey& perKey = keys_[key];
    perKey.share = std::max(1, share);
    const int bound = limits_.perKey * perKey.share;
    if (!fresh && !perKey.idle.empty()) {
      IdleOne one = std::move(perKey.idle.back());
      const bool recent = Clock::now() - one.since < limits_.pingAfter;
      perKey.idle.pop_back();
      if (!reserved) {
        ++perKey.inUse;
        reserved = true;
      }
      lock.unlock();
      const bool alive = recent || Ping(one.attachment);
      if (!alive) {
        DetachQuietly(one);
      } else if (!statements && one.statements) {
        // Freed while the lock is released: left in `one`, they would be freed by its destructor
        // at the return below, with the lock held.
        one.statements->FreeAll();  // a taker that keeps none
      }
      lock.lock();
      if (alive) {
        lent_[one.attachment] = {key, generation, std::this_thread::get_id()};
        if (reused) *reused = true;
        if (statements) *statements = std::move(one.statements);
        return one.attachment;
      }
      if (OperationDeadline::Scaduta()) {
        // The ping ran out of the request's time: no more pings for it.
        --keys_[key].inUse;
        FreeSlotLocked(key);
        lock.unlock();
        OperationDeadline::Verifica();   // throws: the time has run out
        lock.lock();
        reserved = false;
      }
      continue;  // the slot stays ours: the next idle one, or a new attachment
    }
    // With a bound of 2, one in use and one idle make 2: the idle one is moved to closing and
    // detached, which leaves 1, and the next pass may open.
    if (fresh && !reserved && !perKey.idle.empty() &&
        perKey.inUse + perKey.closing + static_cast<int>(perKey.idle.size()) >= bound) {
      // A fresh one is asked for after a connection error, which the idle ones
      // have likely met too: the oldest makes room.
      IdleOne old = std::move(perKey.idle.front());
      perKey.idle.erase(perKey.idle.begin());
      ++perKey.closing;
      lock.unlock();
      DetachQuietly(old);
      lock.lock();
      --keys_[key].closing;
      continue;
    }
    // Attachments still being detached count too: 15 in use and 1 closing fill a bound of 16. A
    // slot reserved in an earlier pass skips the test, being counted already.
    if (reserved || perKey.inUse + perKey.closing + static_cast<int>(perKey.idle.size()) < bound ||
        HeldByThisThreadLocked()) {
      if (!reserved) {
        ++perKey.inUse;
        reserved = true;
      }
      lock.unlock();
      Firebird::IAttachment* attachment = nullptr;
      try {
        attachment = open();
        if (!attachment) throw DbError("The attachment could not be opened");
      } catch (...) {
        lock.lock();
        // No attachment came of it, so the reserved slot goes back before the error passes on;
        // waiters may use it.
        --keys_[key].inUse;
        FreeSlotLocked(key);
        throw;
      }
      lock.lock();
      lent_[attachment] = {key, generation, std::this_thread::get_id()};
      return attachment;
    }
    // After a timeout the state is checked once more: if an attachment or a slot came free at the
    // last moment, the loop goes round instead of failing.
    if (slotFree_.wait_until(lock, deadline) == std::cv_status::timeout) {
      PerKey& again = keys_[key];
      if (again.idle.empty() &&
          again.inUse + again.closing + static_cast<int>(again.idle.size()) >= limits_.perKey * again.share) {
        const long long seconds = std::chrono::duration_cast<std::chrono::seconds>(limits_.wait).count();
        if (again.inUse == 0 && again.closing == 0) keys_.erase(key);
        throw DbError("No attachment to the database came free within " + std::to_string(seconds) +
                      " seconds (ConnessioniPerDatabase = " + std::to_string(limits_.perKey) + ")");
      }
    }
  }
}

void AttachmentPool::Give(Firebird::IAttachment* attachment, bool healthy,
                          std::unique_ptr<StatementCache> statements) noexcept {
  if (!attachment) return;
  std::unique_lock lock(lock_);
  auto it = lent_.find(attachment);
  if (it == lent_.end()) {
    lock.unlock();
    ServiceLog().warning("Attachment pool: an attachment it did not lend was given back; detached");
    IdleOne one{attachment, Clock::now(), std::move(statements)};
    DetachQuietly(one);
    return;
  }
  const std::string key = it->second.key;
  bool keep = healthy && it->second.generation == generation_ && !stopping_;
  lent_.erase(it);
  PerKey& perKey = keys_[key];
  // The one coming back is still in inUse here, hence <=: with a bound of 16, a sum of 16 keeps
  // it, while 17, left by a Take beyond the bound or by a lowered limit, detaches it.
  keep = keep &&
         perKey.inUse + perKey.closing + static_cast<int>(perKey.idle.size()) <= limits_.perKey * perKey.share;
  PerKey& again = keys_[key];
  --again.inUse;
  if (keep) {
    // Appended under the lock with the present time, so the list stays ordered by `since`: Take
    // pops the newest from the back, and Reap can stop at the first one not yet due.
    again.idle.push_back({attachment, Clock::now(), std::move(statements)});
    StartReaperLocked();
    lock.unlock();
    slotFree_.notify_all();
    reaperWake_.notify_all();
    return;
  }
  // From inUse to closing in one locked step: the sum stays the same, so a waiting Take does not
  // see the slot as free until the detach has ended.
  ++again.closing;
  lock.unlock();
  IdleOne one{attachment, Clock::now(), std::move(statements)};
  DetachQuietly(one);
  lock.lock();
  --keys_[key].closing;
  FreeSlotLocked(key);
}

void AttachmentPool::Discard(Firebird::IAttachment* attachment) noexcept { Give(attachment, false); }

bool AttachmentPool::HeldByThisThreadLocked() const {
  const std::thread::id self = std::this_thread::get_id();
  for (const auto& [attachment, lent] : lent_)
    if (lent.taker == self) return true;
  return false;
}

// May erase the key's entry, so a PerKey reference taken before the call must not be used after
// it; look the key up again.
void AttachmentPool::FreeSlotLocked(const std::string& key) {
  auto it = keys_.find(key);
  if (it != keys_.end() && it->second.inUse == 0 && it->second.closing == 0 && it->second.idle.empty())
    keys_.erase(it);
  // One condition variable serves all keys, so waking a single waiter could pick one for another
  // key and leave the right one asleep.
  slotFree_.notify_all();
}

void AttachmentPool::DetachAll() noexcept {
  std::vector<std::pair<std::string, IdleOne>> toDetach;
  std::thread reaper;
  {
    std::lock_guard lock(lock_);
    ++generation_;
    for (auto& [key, perKey] : keys_) {
      for (IdleOne& one : perKey.idle) toDetach.emplace_back(key, std::move(one));
      perKey.closing += static_cast<int>(perKey.idle.size());
      perKey.idle.clear();
    }
    // The reaper has nothing left to wait for; a later give-back starts another.
    stopping_ = true;
    // Taken out under the lock but joined without it: the reaper must get lock_ to see stopping_
    // and leave, so joining with the lock held would never end.
    reaper = std::move(reaper_);
  }
  reaperWake_.notify_all();
  if (reaper.joinable()) reaper.join();
  for (auto& [key, one] : toDetach) DetachQuietly(one);
  std::lock_guard lock(lock_);
  // Lowered only after the join, or the reaper could miss it and go on. Meanwhile Give keeps
  // nothing, since it checks stopping_.
  stopping_ = false;
  for (auto& [key, one] : toDetach) {
    --keys_[key].closing;
    FreeSlotLocked(key);
  }
}

void AttachmentPool::StartReaperLocked() {
  if (reaper_.joinable() || stopping_) return;
  reaper_ = std::thread([this] { Reap(); });
}

void AttachmentPool::Reap() {
  std::unique_lock lock(lock_);
  while (!stopping_) {
    const Clock::time_point now = Clock::now();
    std::vector<std::pair<std::string, IdleOne>> expired;
    Clock::time_point nearest = Clock::time_point::max();
    for (auto& [key, perKey] : keys_) {
      auto& idle = perKey.idle;
      // Oldest first: the front of the list has waited longest.
      std::size_t n = 0;
      // With the default 30 seconds, one given back at second 100 is due at 130. Those due form
      // the front part of the list, so a single erase removes them.
      while (n < idle.size() && idle[n].since + limits_.idle <= now) {
        expired.emplace_back(key, std::move(idle[n]));
        ++n;
      }
      idle.erase(idle.begin(), idle.begin() + static_cast<std::ptrdiff_t>(n));
      perKey.closing += static_cast<int>(n);
      if (!idle.empty()) nearest = std::min(nearest, idle.front().since + limits_.idle);
    }
    if (!expired.empty()) {
      lock.unlock();
      for (auto& [key, one] : expired) DetachQuietly(one);
      lock.lock();
      for (auto& [key, one] : expired) {
        --keys_[key].closing;
        FreeSlotLocked(key);
      }
      continue;
    }
    if (nearest == Clock::time_point::max()) {
      reaperWake_.wait(lock);
    } else {
      reaperWake_.wait_until(lock, nearest);
    }
  }
}

bool AttachmentPool::Ping(Firebird::IAttachment* attachment) noexcept {
  // Under the request's deadline: a server that does not answer the ping
  // would otherwise hold the request without end.
  const std::uint64_t sorveglianza = OperationDeadline::Sorveglia(attachment);
  bool alive = true;
  // Nothing may leave this function before Lascia below, which ends what Sorveglia began, so an
  // error becomes a result.
  try {
    fb::Call([&] { attachment->ping(fb::Status()); });
  } catch (...) {
    alive = false;
  }
  OperationDeadline::Lascia(sorveglianza, attachment);
  return alive;
}

void AttachmentPool::DetachQuietly(IdleOne& one) noexcept {
  if (one.statements) {
    one.statements->FreeAll();
    one.statements.reset();
  }
  DetachQuietly(one.attachment);
}

void AttachmentPool::DetachQuietly(Firebird::IAttachment* attachment) noexcept {
  try {
    // A successful detach releases the interface as well.
    fb::Call([&] { attachment->detach(fb::Status()); });
    return;
  } catch (const std::exception& e) {
    ServiceLog().information(std::string("Attachment pool: detach failed: ") + e.what());
  } catch (...) {
  }
  // Dead, or left with a transaction open: close it for good, then let go.
  try {
    fb::Call([&] { attachment->cancelOperation(fb::Status(), fb_cancel_abort); });
  } catch (...) {
  }
  attachment->release();
}

bool AttachmentPool::IsConnectionError(const DbError& error) { return error.IsConnectionError(); }

std::size_t AttachmentPool::Idle(const std::string& key) const {
  std::lock_guard lock(lock_);
  auto it = keys_.find(key);
  return it == keys_.end() ? 0 : it->second.idle.size();
}

std::size_t AttachmentPool::InUse(const std::string& key) const {
  std::lock_guard lock(lock_);
  auto it = keys_.find(key);
  return it == keys_.end() ? 0 : static_cast<std::size_t>(it->second.inUse);
}

std::size_t AttachmentPool::IdleTotal() const {
  std::lock_guard lock(lock_);
  std::size_t n = 0;
  for (const auto& [key, perKey] : keys_) n += perKey.idle.size();
  return n;
}

std::size_t AttachmentPool::InUseTotal() const {
  std::lock_guard lock(lock_);
  // Only attachments already handed out are in lent_; one still being pinged or opened shows in
  // InUse of its key but not here.
  return lent_.size();
}

}  // namespace corvan
