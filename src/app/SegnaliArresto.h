#pragma once
// The stop request of a service run without a console: SIGTERM (systemd's
// stop) or SIGINT (Ctrl-C where a terminal happens to be attached).
//
// Construct it on the main thread before any other thread starts: it blocks
// both signals there, threads started afterwards inherit the mask, and so the
// signals stay pending until Attendi() takes one on the main thread. A signal
// that arrives during start-up is therefore not lost: Attendi() returns at
// once. The old mask is put back on destruction.

#include <csignal>

namespace corvan {

class SegnaliArresto {
 public:
  SegnaliArresto();
  ~SegnaliArresto();
  SegnaliArresto(const SegnaliArresto&) = delete;
  SegnaliArresto& operator=(const SegnaliArresto&) = delete;

  // Waits for SIGTERM or SIGINT and returns its number.
  int Attendi();

  // "SIGTERM", "SIGINT", or "signal N".
  static const char* Nome(int segnale);

 private:
  sigset_t arresto_{};
  sigset_t precedente_{};
};

}  // namespace corvan
