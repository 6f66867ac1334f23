#pragma once
// A Firebird transaction on one Database, described by a set of parameter
// codes: the numbers 1..20 of the transaction parameter block, each standing for
// "isc_tpb_" followed by its name (1 consistency, 2 concurrency, 7 nowait,
// 15 read_committed, 17 rec_version, ... 20 no_auto_undo). The parameters are
// given to Firebird in increasing order of code; with none, Firebird's default
// applies (concurrency, wait, read-write).
//
// Lifetime: the Database must outlive the Transaction, and the Transaction must
// outlive the statements that run in it. Destroying an active transaction
// commits it; a failure there is logged and the work rolled back, never thrown.
// Neither copied nor moved (statements refer to it); hand one over through
// std::unique_ptr.
//
// Not thread-safe: one request's thread uses it at a time.

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace Firebird {
class ITransaction;
}

namespace corvan {

class Database;

class Transaction {
 public:
  // A transaction not yet started. Throws DbError for a code outside 1..20.
  explicit Transaction(Database& db, const std::set<int>& codes = {});
  ~Transaction();

  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  Database& GetDatabase() const { return *db_; }

  // Adds parameter codes; only while not active. Throws DbError for a code
  // outside 1..20 or an active transaction.
  void AddParams(const std::set<int>& codes);
  const std::set<int>& ParamCodes() const { return codes_; }
  // "isc_tpb_<name>" of each code, in the order they are given to Firebird.
  std::vector<std::string> ParamNames() const;
  // "isc_tpb_<name>" of one code; throws DbError outside 1..20.
  static std::string_view ParamName(int code);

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

  Database* db_;
  std::set<int> codes_;
  Firebird::ITransaction* handle_ = nullptr;
};

}  // namespace corvan
