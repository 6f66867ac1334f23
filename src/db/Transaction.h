#pragma once
// A Firebird transaction on one Database, described by a set of parameters of
// the transaction parameter block (Tpb: 1 consistency, 2 concurrency, 7 nowait,
// 15 read_committed, 17 rec_version, ... 20 no_auto_undo), plus an optional
// lock time-out. The parameters are given to Firebird in increasing order of
// code; with none, Firebird's default applies (concurrency, wait, read-write).
//
// A transaction that waits for locks (no nowait) never waits without bound: it
// gets the lock time-out its owner set, or "AttesaBlocchi" of the service
// settings (seconds, 10 when missing).
//
// Within a request's deadline (OperationDeadline) whose time has run out,
// Start, Commit and CommitRetaining throw its DbError and do nothing.
//
// Ending: work is kept only by an explicit Commit or CommitRetaining. An active
// transaction that is destroyed is rolled back; a failure of that rollback is
// logged, never thrown.
//
// Lifetime: the Database must outlive the Transaction, and the Transaction must
// outlive the statements that run in it. Neither copied nor moved (statements
// refer to it); hand one over through std::unique_ptr.
//
// Not thread-safe: one request's thread uses it at a time.

#include <string>
#include <string_view>
#include <vector>

#include "db/Tpb.h"

namespace Firebird {
class ITransaction;
}

namespace corvan {

class Database;
class ServiceSettings;

// Seconds a transaction that waits for locks waits at most when its owner set
// no time-out: "AttesaBlocchi" of the service settings, 10 when missing or
// outside 1..32767.
int AttesaBlocchiPredefinita();

class Transaction {
 public:
  // A transaction not yet started. Throws DbError for a code outside 1..20.
  explicit Transaction(Database& db, const TpbSet& codes = {});
  ~Transaction();

  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  Database& GetDatabase() const { return *db_; }

  // Adds parameters; only while not active. Throws DbError for a code outside
  // 1..20 or an active transaction.
  void AddParams(const TpbSet& codes);
  const TpbSet& ParamCodes() const { return codes_; }
  // "isc_tpb_lock_timeout" with this many seconds (1..32767): a statement that
  // meets a row locked by another transaction waits at most that long, then
  // fails with the lock conflict. Only while not active; meaningful with wait.
  void SetLockTimeout(int seconds);
  int LockTimeout() const { return lockTimeout_; }
  // "isc_tpb_<name>" of each code, in the order they are given to Firebird,
  // then "isc_tpb_lock_timeout" when set by the owner.
  std::vector<std::string> ParamNames() const;
  // "isc_tpb_<name>" of one code; throws DbError outside 1..20.
  static std::string_view ParamName(Tpb code);
  // "AttesaBlocchi" of `settings`: 1..32767 seconds, 10 when missing or out of range.
  static int AttesaBlocchiDa(const ServiceSettings& settings);

  // Each throws DbError: Firebird's text, or the layer's own when the database
  // is not attached, or the transaction is (Start) or is not (the others) active.
  void Start();
  void Commit();
  void CommitRetaining();  // commits and keeps the transaction, and its snapshot, going
  void Rollback();
  void RollbackRetaining();  // undoes the work so far and keeps the transaction going
  bool InTransaction() const { return handle_ != nullptr; }

  // The fbclient transaction, nullptr when not active. Owned by this object.
  Firebird::ITransaction* Handle() const { return handle_; }

 private:
  void RequireActive() const;
  // Lets go of a transaction that could not be rolled back.
  void Abandon() noexcept;

  Database* db_;
  TpbSet codes_;
  int lockTimeout_ = 0;
  Firebird::ITransaction* handle_ = nullptr;
};

}  // namespace corvan
