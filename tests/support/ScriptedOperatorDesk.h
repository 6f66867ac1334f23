#pragma once
// An operator desk for tests: records every notice and prompt in order and
// answers prompts from a queue given in advance (an empty queue cancels).
// Installed for the process while the object lives (ScopedOperatorDesk), the
// default desk back afterwards. Thread-safe.

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/OperatorDesk.h"

namespace corvan::test {

class ScriptedOperatorDesk : public OperatorDesk {
 public:
  struct Event {
    enum class Kind { Notice, Prompt };
    Kind kind;
    std::string text;   // the notice, or the prompt's title
    std::string label;  // the prompt's label
  };

  // Queues the answer of the next prompt: OK with these fields, or nullopt for Cancel.
  void Answer(std::optional<ServerAndDisk> answer);

  void Notice(const std::string& text) override;
  std::optional<ServerAndDisk> AskServerAndDisk(const std::string& title, const std::string& label) override;

  std::vector<Event> Events() const;
  std::vector<std::string> Notices() const;
  int Prompts() const;

 private:
  mutable std::mutex lock_;
  std::vector<Event> events_;
  std::deque<std::optional<ServerAndDisk>> answers_;
};

// Makes a new ScriptedOperatorDesk the process's desk for the life of this object.
class ScopedOperatorDesk {
 public:
  ScopedOperatorDesk();
  ~ScopedOperatorDesk();
  ScopedOperatorDesk(const ScopedOperatorDesk&) = delete;
  ScopedOperatorDesk& operator=(const ScopedOperatorDesk&) = delete;

  ScriptedOperatorDesk& operator*() const { return *desk_; }
  ScriptedOperatorDesk* operator->() const { return desk_.get(); }

 private:
  std::shared_ptr<ScriptedOperatorDesk> desk_;
};

}  // namespace corvan::test
