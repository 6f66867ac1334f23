#pragma once
// The id of the request the calling thread is serving, repeated by every log
// line written on that thread while it is set, and sent to the terminal in the
// reply's "X-Request-Id" header. Ids are 16 hexadecimal digits, new for every
// request and not guessable from earlier ones.
//
// Every request pays for its id, so none of this allocates: the thread's id
// lives in a fixed buffer of its own.

#include <cstddef>
#include <string>
#include <string_view>

namespace corvan {

inline constexpr std::size_t kRequestIdDigits = 16;

// A new id.
std::string NewRequestId();

// The id of the thread's current request; empty outside a request. The view
// stays valid until the thread's id changes.
std::string_view CurrentRequestId();

// Sets the thread's request id for the guard's life (an id longer than
// kRequestIdDigits is cut to that length).
class RequestIdScope {
 public:
  explicit RequestIdScope(std::string_view id);
  ~RequestIdScope();
  RequestIdScope(const RequestIdScope&) = delete;
  RequestIdScope& operator=(const RequestIdScope&) = delete;

 private:
  char precedente_[kRequestIdDigits];
  std::size_t lunghezzaPrecedente_;
};

}  // namespace corvan
