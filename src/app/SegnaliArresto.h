#pragma once
// The stop request of a service run without a console: SIGTERM (systemd's
// stop) or SIGINT (Ctrl-C where a terminal happens to be attached).
//
// Construct it on the main thread before any other thread starts: it blocks
// both signals there, threads started afterwards inherit the mask, and so the
// signals stay pending until Attendi() takes one on the main thread. A signal
// that arrives during start-up is therefore not lost: Attendi() returns at
// once. The signals stay blocked after that, to the end of the process: a
// second stop signal (systemd, or a tool that signals the whole process group
// as well as the process) must neither cut the bounded stop short nor end the
// process by its default action on the way out.

#include <csignal>

namespace corvan {

class SegnaliArresto {
 public:
  SegnaliArresto();
  ~SegnaliArresto() = default;
  SegnaliArresto(const SegnaliArresto&) = delete;
  SegnaliArresto& operator=(const SegnaliArresto&) = delete;

  // Waits for SIGTERM or SIGINT and returns its number.
  int Attendi();

  // "SIGTERM", "SIGINT", or "signal N".
  static const char* Nome(int segnale);

 private:
  sigset_t arresto_{};
};

}  // namespace corvan
