#pragma once
// The operator at the service machine. Some database openings show a notice to
// the operator, or ask for the database server's computer name and drive
// letter; the request that asks waits for the answer, at most a bounded time,
// after which the prompt counts as cancelled. Other requests go on meanwhile.
//
// Implementations must be thread-safe: several requests may ask at once.

#include <memory>
#include <optional>
#include <string>

namespace corvan {

class OperatorDesk {
 public:
  struct ServerAndDisk {
    std::string server;  // first field
    std::string letter;  // second field
  };

  virtual ~OperatorDesk() = default;

  // Shows a notice with one text and an OK button; returns once shown (and
  // acknowledged, where the desk can tell) or after the wait ran out.
  virtual void Notice(const std::string& text) = 0;

  // The two-field prompt: title, label (may hold "\r\n"), both fields empty at
  // the start. The answer after OK; nullopt after Cancel or when the wait ran out.
  virtual std::optional<ServerAndDisk> AskServerAndDisk(const std::string& title, const std::string& label) = 0;
};

// The desk in force for the process. Until one is installed, a desk that only
// writes notices to the service log and cancels every prompt.
OperatorDesk& CurrentOperatorDesk();
// Installs `desk` for the whole process (start-up, or a test's fixture).
void SetOperatorDesk(std::shared_ptr<OperatorDesk> desk);

}  // namespace corvan
