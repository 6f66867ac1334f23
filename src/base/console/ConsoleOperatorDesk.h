#pragma once
// The operator desk of the service's console: notices are printed there (and
// written to the service log); the server-and-disk prompt is asked there, one
// field a line, with the answer typed on the same console.
//
// The console belongs to the main thread's loop, which reads raw key presses
// waiting for ESC. This desk never reads the console itself: while a prompt is
// open (WaitingForInput() true), the loop hands it every byte it reads through
// Feed(). Typed characters are echoed; Enter ends a field; Backspace erases;
// ESC cancels the prompt (and must then not stop the service: Feed() returns
// true for every byte it takes).
//
// A request that asks waits at most the timeout given at construction, the wait
// for its turn at the console included; then the prompt counts as cancelled.
// Several requests may ask at once: they take turns. Thread-safe.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <ostream>
#include <string>

#include "base/OperatorDesk.h"

namespace corvan {

class ConsoleOperatorDesk : public OperatorDesk {
 public:
  static constexpr std::chrono::seconds kAttesaPredefinita{120};

  // `out` (the console) must outlive the desk.
  explicit ConsoleOperatorDesk(std::chrono::milliseconds timeout = kAttesaPredefinita, std::ostream* out = nullptr);

  void Notice(const std::string& text) override;
  std::optional<ServerAndDisk> AskServerAndDisk(const std::string& title, const std::string& label) override;

  // True while a prompt waits for what the operator types.
  bool WaitingForInput() const;
  // One byte read from the console. True when an open prompt took it; false when
  // no prompt is open (the byte is the console loop's own).
  bool Feed(char c);

 private:
  // Waits for one whole line; nullopt when cancelled or past `deadline`.
  std::optional<std::string> ReadLine(std::unique_lock<std::mutex>& lock,
                                      std::chrono::steady_clock::time_point deadline);
  void Write(const std::string& text);

  const std::chrono::milliseconds timeout_;
  std::ostream* out_;
  std::mutex outLock_;  // one writer on the console at a time

  std::timed_mutex turn_;  // held by the request whose prompt is on the console

  mutable std::mutex inputLock_;
  std::condition_variable inputArrived_;
  bool open_ = false;
  bool cancelled_ = false;
  std::string typing_;
  std::deque<std::string> lines_;
};

// The operator's time to answer a prompt: key "AttesaOperatore" (seconds) of
// section "CONFIG" of "ParametriCorvanTerm.ini" in the service folder; 120 when
// missing, not a whole number or not positive.
std::chrono::seconds AttesaOperatore();

}  // namespace corvan
