/*
 * Fetches the process-wide fbclient interfaces once, on first use, keeps a status object per
 * thread, and turns a caught FbException into a DbError. Rethrow first asks whether the thread's
 * deadline has passed: if so the deadline's text replaces Firebird's, otherwise text and codes
 * come from the exception's own status. Both paths can raise the per-thread fault count.
 */
#include "db/FbClient.h"

#include <optional>
#include <string>
#include <vector>

#include "db/DbError.h"
#include "db/OperationDeadline.h"

namespace corvan::fb {

namespace {

struct ThreadStatus {
  ThreadStatus() : raw(Master()->getStatus()), wrapper(raw) {}
  ~ThreadStatus() { raw->dispose(); }
  ThreadStatus(const ThreadStatus&) = delete;
  ThreadStatus& operator=(const ThreadStatus&) = delete;

  // Must stay declared before wrapper: members are built in declaration order, and wrapper is
  // constructed from raw.
  Firebird::IStatus* raw;
  Firebird::ThrowStatusWrapper wrapper;
};

// The ISC codes of a status vector, primary first (arguments skipped).
std::vector<std::intptr_t> GdsCodes(const ISC_STATUS* v) {
  std::vector<std::intptr_t> codes;
  if (!v) return codes;
  for (size_t i = 0; v[i] != isc_arg_end;) {
    switch (v[i]) {
      case isc_arg_gds:
        codes.push_back(v[i + 1]);
        i += 2;
        break;
      case isc_arg_cstring:
        // A counted string fills three slots (tag, length, pointer), the other arguments two; a
        // step of two here would read the pointer as a tag.
        i += 3;
        break;
      default:
        i += 2;
        break;
    }
  }
  return codes;
}

}  // namespace

Firebird::IMaster* Master() {
  static Firebird::IMaster* const master = Firebird::fb_get_master_interface();
  return master;
}

Firebird::IUtil* Util() {
  static Firebird::IUtil* const util = Master()->getUtilInterface();
  return util;
}

Firebird::IProvider* Dispatcher() {
  static Firebird::IProvider* const dispatcher = Master()->getDispatcher();
  return dispatcher;
}

Firebird::ThrowStatusWrapper* Status() {
  // Built on a thread's first call and disposed when that thread ends, so the pointer must not
  // outlive it.
  thread_local ThreadStatus status;
  return &status.wrapper;
}

namespace {
thread_local unsigned long tFaults = 0;
}  // namespace

unsigned long AttachmentFaultsOnThisThread() noexcept { return tFaults; }

void Rethrow(const Firebird::FbException& e) {
  // Past the request's deadline every failure is the deadline's: the call
  // failed because its attachment was cancelled or closed, or it would have
  // been.
  if (std::optional<std::string> scaduta = OperationDeadline::TestoDelFallimento()) {
    // Counted here because this throw skips the test at the end.
    ++tFaults;
    throw DbError(*scaduta, {isc_cancelled});
  }
  Firebird::IStatus* status = e.getStatus();
  std::vector<char> text(8192);
  Util()->formatStatus(text.data(), static_cast<unsigned>(text.size()), status);
  std::string message(text.data());
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  DbError error(message, GdsCodes(status->getErrors()));
  if (error.IsConnectionError() || error.HasCode(isc_cancelled)) ++tFaults;
  throw error;
}

}  // namespace corvan::fb
