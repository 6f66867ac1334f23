#pragma once
// The id of the request the calling thread is serving, repeated by every log
// line written on that thread while it is set, and sent to the terminal in the
// reply's "X-Request-Id" header. Ids are 16 hexadecimal digits, new for every
// request and not guessable from earlier ones.

#include <string>

namespace corvan {

// A new id.
std::string NuovoIdRichiesta();

// The id of the thread's current request; empty outside a request.
const std::string& IdRichiestaCorrente();

// Sets the thread's request id for the guard's life.
class IdRichiestaInCorso {
 public:
  explicit IdRichiestaInCorso(const std::string& id);
  ~IdRichiestaInCorso();
  IdRichiestaInCorso(const IdRichiestaInCorso&) = delete;
  IdRichiestaInCorso& operator=(const IdRichiestaInCorso&) = delete;

 private:
  std::string precedente_;
};

}  // namespace corvan
