#pragma once
// Safe retries of the writing routes: a request may carry an "Idempotency-Key"
// header (1 to 255 visible ASCII characters) that names it, so that when its
// reply is lost the terminal sends it again with the same key and the service
// answers the first reply again instead of doing the work twice.
//
// A KeyedRequest lives for one request of a writing route, on the
// engine's thread, around the action:
//   1. Read() reads the header: absent -> the request runs as any other;
//      malformed or repeated -> the engine answers 400.
//   2. Prepare() takes the key's turn (IdempotencyTurnKey, across every
//      process on the turns database, waiting at most "AttesaBlocchi") and
//      reads the key's row (IdempotencyKeys). It either answers the request
//      itself (the stored reply of a finished request with the header
//      "Idempotency-Replayed: true"; 409 when the earlier request is still at
//      work past the wait; 422 for the key sent with another body; Status "-1"
//      when an earlier request recorded the key and ended without its reply
//      stored, so its outcome is unknown; 503 when the keys cannot be read),
//      or records the key as in progress and lets the action run, still
//      holding the turn.
//   3. Finish() stores the action's reply and marks the key finished in the
//      key turn's own transaction, whose commit also gives the turn back (one
//      commit for both); for an action that certainly did no work (its body
//      did not bind) it removes the key instead, so the retry runs.
// The key's row is committed in the turns database before the action starts
// and the reply after the action has committed its own work in the company
// database: no transaction spans the two. A process that dies between the two
// commits leaves the row in progress with its turn freed by the server, which
// is the "-1" case above.
//
// A company database named by an alias with no "DatabaseTurni" has no turns
// database: keys are then not kept and the request runs as without one (the
// log says so once per company database).

#include <memory>
#include <string>

#include "api/engine/JsonForm.h"
#include "api/engine/WebExchange.h"
#include "db/turni/SharedTurn.h"
#include "db/turni/IdempotencyKeys.h"

namespace corvan {

inline constexpr const char* kKeyHeader = "Idempotency-Key";
inline constexpr const char* kReplayedHeader = "Idempotency-Replayed";

// The key of the turn a request with Idempotency-Key `chiave` of user `utente`
// on route `rotta` takes (TurnKey form; one turn serves a share of all
// keys). Pure.
std::string IdempotencyTurnKey(std::int32_t utente, const std::string& rotta, const std::string& chiave);

class KeyedRequest {
 public:
  enum class Reading { Absent, Valid, Refused };

  // `rotta` names the route (its full path); `utente` is the login check's
  // reading of the user code. All references must outlive the object.
  KeyedRequest(const WebRequest& request, const JsonBody& body, std::string rotta, std::int32_t utente);
  ~KeyedRequest();
  KeyedRequest(const KeyedRequest&) = delete;
  KeyedRequest& operator=(const KeyedRequest&) = delete;

  Reading Read() const { return reading_; }

  // True when `reply` has been filled and the action must not run.
  bool Prepare(WebReply& reply);

  // After the action: `senzaLavoro` when it certainly did no work. Never throws.
  void Finish(const WebReply& reply, bool senzaLavoro) noexcept;

 private:
  const WebRequest& request_;
  const JsonBody& body_;
  std::string route_;
  std::int32_t user_;
  Reading reading_ = Reading::Absent;
  std::string key_;
  KeyIdentity identity_;
  SharedTurn turn_;
  std::unique_ptr<IdempotencyKeys> keys_;    // set while the key is recorded and ours
};

}  // namespace corvan
