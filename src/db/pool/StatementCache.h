#pragma once
// The prepared statements of one attachment (and the little else that stays
// true of it while it is attached), kept for the next Statement of
// the same text on it: a statement given back here after use is handed to the
// next Statement that asks for that text, instead of being freed and prepared
// again (a prepare is an exchange with the server and most of its work for a
// short request).
//
// What is kept: only handles no Statement holds, each with its cursor closed;
// parameter values and rows stay with the Statement, so nothing of one use
// reaches the next. A handle taken out belongs to the taker until given back;
// two Statements of one text at once get two handles. At most `capacity`
// handles are kept; the one used longest ago makes room. A handle prepared
// longer than `maxAge` ago is freed when it comes up instead of handed out,
// so the server's locks a prepared statement holds on its tables and indexes
// (a DROP of either waits for them) are held for at most that long under
// continuous use; an idle attachment is detached by its pool within the same
// time.
//
// Lifetime: owned by whoever owns the attachment (the Database using it, or
// the pool while it is idle) and freed with FreeAll before the attachment is
// detached. Not thread-safe: the attachment and its statements serve one
// request at a time, and passing them on (through the pool's lock) orders the
// uses.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>

namespace Firebird {
class IStatement;
}

namespace corvan {

class StatementCache {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kCapacity = 128;

  explicit StatementCache(Clock::duration maxAge, std::size_t capacity = kCapacity);
  // Frees what is still kept (FreeAll(true)).
  ~StatementCache();
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

  struct Kept {
    Firebird::IStatement* handle = nullptr;  // null: none kept for that text
    Clock::time_point prepared{};
  };
  // A kept handle of `sql` (the text as prepared), taken out, or none. Kept
  // ones past their age are freed on the way.
  Kept Take(const std::string& sql);
  // Keeps `handle` (prepared at `prepared`, no cursor open) for the next
  // Take of `sql`; frees it at once when past its age.
  void Give(const std::string& sql, Firebird::IStatement* handle, Clock::time_point prepared) noexcept;
  // Frees every kept handle: on the server while the attachment lives
  // (`attached`), else only the client's objects. Never throws.
  void FreeAll(bool attached = true) noexcept;
  void SetMaxAge(Clock::duration maxAge) { maxAge_ = maxAge; }

  std::size_t Size() const { return byUse_.size(); }

  // The file name the server reports for the attachment's database, once
  // read (it cannot change while attached); kept with the statements.
  const std::optional<std::string>& DatabaseName() const { return databaseName_; }
  void SetDatabaseName(std::string name) { databaseName_ = std::move(name); }

  // Frees one handle that is not kept (its cursor closed). Never throws.
  static void Free(Firebird::IStatement* handle, bool attached = true) noexcept;

 private:
  struct Entry {
    std::string sql;
    Firebird::IStatement* handle;
    Clock::time_point prepared;
  };
  using Uses = std::list<Entry>;  // most recently given back first
  bool Expired(const Entry& entry, Clock::time_point now) const { return now - entry.prepared >= maxAge_; }
  void Forget(Uses::iterator at) noexcept;

  Clock::duration maxAge_;
  std::size_t capacity_;
  Uses byUse_;
  std::unordered_multimap<std::string, Uses::iterator> bySql_;
  std::optional<std::string> databaseName_;
};

}  // namespace corvan
