#pragma once
// The stop request by signal: SIGTERM (systemd's stop, kill) or SIGINT
// (Ctrl-C). Taken in both modes: left to their default handling, the database
// engine catches them and shuts itself down while the process lives on,
// answering every request with an error.
//
// Construct it on the main thread before any other thread starts: it blocks
// both signals there, threads started afterwards inherit the mask, and so the
// signals stay pending until Wait() takes one on the main thread. A signal
// that arrives during start-up is therefore not lost: Wait() returns at
// once. The signals stay blocked after that, to the end of the process: a
// second stop signal (systemd, or a tool that signals the whole process group
// as well as the process) must neither cut the bounded stop short nor end the
// process by its default action on the way out.

#include <csignal>

namespace corvan {

class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Waits for SIGTERM or SIGINT and returns its number.
  int Wait();

  // A descriptor that is readable while a stop signal is pending, for a wait
  // on other input as well (the console); Wait() then takes the signal.
  int Descriptor();

  // "SIGTERM", "SIGINT", or "signal N".
  static const char* Name(int segnale);

 private:
  sigset_t arresto_{};
  int descrittore_ = -1;
};

}  // namespace corvan
