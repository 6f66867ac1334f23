#pragma once
// One request of the terminals under observation, for the life of its
// handler: gives it an id (set as the thread's request id, so its log lines
// carry it); Finish(), called just before the reply is sent (or the
// destructor, on a path that sends nothing), counts it and writes its
// access-log line with the reply as it stands then, so that whoever has the
// reply finds it counted. With no observer it does nothing.
//
// `request`, `reply` and `resoconto` (what the engine tells of the request,
// filled while it is handled) must outlive the object.

#include <optional>
#include <string>

#include "api/engine/WebExchange.h"
#include "api/observation/Observer.h"
#include "base/RequestId.h"

namespace corvan {

class ObservedRequest {
 public:
  ObservedRequest(Observer* osservatorio, const WebRequest& request, const WebReply& reply,
                     const RequestReport& resoconto)
      : observer_(osservatorio), request_(request), reply_(reply), resoconto_(resoconto) {
    if (!observer_) return;
    observed_ = observer_->Begin();
    id_.emplace(observed_.id);
  }
  ~ObservedRequest() { Finish(); }
  void Finish() {
    if (observer_) observer_->End(observed_, request_, reply_, resoconto_);
    observer_ = nullptr;
  }
  ObservedRequest(const ObservedRequest&) = delete;
  ObservedRequest& operator=(const ObservedRequest&) = delete;

  // Empty without an observer.
  const std::string& Id() const { return observed_.id; }

 private:
  Observer* observer_;
  const WebRequest& request_;
  const WebReply& reply_;
  const RequestReport& resoconto_;
  Observer::Request observed_;
  std::optional<RequestIdScope> id_;
};

}  // namespace corvan
