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

inline constexpr std::size_t kCifreIdRichiesta = 16;

// A new id.
std::string NuovoIdRichiesta();

// The id of the thread's current request; empty outside a request. The view
// stays valid until the thread's id changes.
std::string_view IdRichiestaCorrente();

// Sets the thread's request id for the guard's life (an id longer than
// kCifreIdRichiesta is cut to that length).
class IdRichiestaInCorso {
 public:
  explicit IdRichiestaInCorso(std::string_view id);
  ~IdRichiestaInCorso();
  IdRichiestaInCorso(const IdRichiestaInCorso&) = delete;
  IdRichiestaInCorso& operator=(const IdRichiestaInCorso&) = delete;

 private:
  char precedente_[kCifreIdRichiesta];
  std::size_t lunghezzaPrecedente_;
};

}  // namespace corvan
