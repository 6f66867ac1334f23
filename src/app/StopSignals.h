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
//
// SIGHUP is not a stop: it asks for the kept database attachments to be let
// go (IT's way to free a database for maintenance without a restart). It is
// blocked with the others from the start; OnHangup runs a handler for each
// one on a thread of this object.

#include <csignal>
#include <functional>
#include <thread>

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

  // Runs `handler` on a thread of this object for every SIGHUP from now on,
  // until this object goes (the destructor stops and joins that thread). Once
  // only. Throws std::system_error when the wait cannot be set up.
  void OnHangup(std::function<void()> handler);
  // Stops running it (waits for a run under way). Never throws.
  void EndHangup() noexcept;

  // "SIGTERM", "SIGINT", "SIGHUP", or "another signal".
  static const char* Name(int segnale);

 private:
  sigset_t arresto_{};
  sigset_t rilascio_{};
  int descrittore_ = -1;
  int rilascioFd_ = -1;
  int fermaRilascio_ = -1;  // eventfd: the hang-up thread ends when readable
  std::thread rilascio_thread_;
};

}  // namespace corvan
