#pragma once
// The keys of requests a terminal may send again (the "Idempotency-Key"
// header): one row per key in CHIAVI_IDEMPOTENZA of the turns database (the
// service's own database, which every process behind a balancer reaches;
// never a table of the management system's databases). A row names the key,
// the user and the route, the digest of the body first sent with it, whether
// that request is still in progress or finished, and for a finished one the
// reply as it was sent (status, reason, content type and body bytes), so that
// a retry is answered with the same bytes without the work being done again.
//
// The rows are changed only by the holder of the key's turn (the caller takes
// it before Read); each call here runs in a short transaction of its own and
// commits before it returns, so a row marked in progress stays marked when
// the process that marked it dies, and a later holder of the turn can tell
// "finished", "never started" and "started, outcome unknown" apart.
//
// The table is made whenever a statement finds it missing (a database put back
// from a copy, the table dropped by hand), not once per process.
//
// Rows older than the retention are removed in bounded batches by Prune,
// which the caller runs as keys are recorded; the table holds at most the keys
// of that many hours.
//
// One object per request and thread, on an attachment to the turns database
// the caller owns (the one its turn of the key is held on), which must outlive
// it. Every call throws DbError when the database cannot be reached.

#include <cstdint>
#include <string>

namespace corvan {

class Database;
class Transaction;

inline constexpr std::size_t kMaxIdempotencyKeyLength = 255;

// The reply of a finished request, as the web layer sent it.
struct RecordedReply {
  int status = 200;
  std::string reason;
  std::string contentType;
  std::string body;
};

// What the table knows of one key.
struct KeyState {
  enum class Phase { Absent, InProgress, Finished };
  Phase phase = Phase::Absent;
  std::string digest;            // the body digest of the first request
  RecordedReply reply;           // Finished only
};

// The identity of a key's row: `id` is the caller's digest of user, route and
// key (64 hexadecimal characters), the other members are kept for reading.
struct KeyIdentity {
  std::string id;
  std::string key;
  std::int32_t user = 0;
  std::string route;
};

class IdempotencyKeys {
 public:
  explicit IdempotencyKeys(Database& db) : db_(db) {}
  IdempotencyKeys(const IdempotencyKeys&) = delete;
  IdempotencyKeys& operator=(const IdempotencyKeys&) = delete;

  KeyState Read(const std::string& id);
  // Records the key as in progress with the body digest `impronta`.
  void Record(const KeyIdentity& chiave, const std::string& impronta);
  // Read, and when the key is absent Record, in one transaction: what the
  // table knew before (Absent: recorded now).
  KeyState ReadOrRecord(const KeyIdentity& chiave, const std::string& impronta);
  // Stores the reply of the key's request and marks it finished.
  void Finish(const std::string& id, const RecordedReply& risposta);
  // The same in `tr`, a transaction of the caller on this attachment, which
  // commits it (the key's turn, ending with the same commit); nothing is
  // kept unless `tr` commits.
  void Concludi(const std::string& id, const RecordedReply& risposta, Transaction& tr);
  // Removes the key's row: for a request that certainly did no work.
  void Forget(const std::string& id);
  // Removes at most `quante` rows older than `ore` hours; how many went.
  std::uint64_t Prune(int ore, int quante);

 private:
  template <class F>
  void WithTable(F&& lavoro);

  Database& db_;
};

}  // namespace corvan
