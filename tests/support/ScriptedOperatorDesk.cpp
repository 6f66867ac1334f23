/*
 * Plays the operator from a script: the test queues answers, Notice and AskServerAndDisk log what
 * they are called with, and the test reads the log back. One mutex guards both queue and log, and
 * the readers return copies made under it, so they stay valid while other threads add events.
 */
#include "support/ScriptedOperatorDesk.h"

namespace corvan::test {

void ScriptedOperatorDesk::Answer(std::optional<ServerAndDisk> answer) {
  std::lock_guard lock(lock_);
  answers_.push_back(std::move(answer));
}

void ScriptedOperatorDesk::Notice(const std::string& text) {
  std::lock_guard lock(lock_);
  events_.push_back({Event::Kind::Notice, text, {}});
}

std::optional<OperatorDesk::ServerAndDisk> ScriptedOperatorDesk::AskServerAndDisk(const std::string& title,
                                                                                  const std::string& label) {
  std::lock_guard lock(lock_);
  // Logged before the queue is looked at, so a cancelled prompt counts in Prompts() too.
  events_.push_back({Event::Kind::Prompt, title, label});
  if (answers_.empty()) return std::nullopt;
  // A queued nullopt is used up like any answer, so a Cancel can be scripted between two OKs.
  std::optional<ServerAndDisk> answer = std::move(answers_.front());
  answers_.pop_front();
  return answer;
}

std::vector<ScriptedOperatorDesk::Event> ScriptedOperatorDesk::Events() const {
  std::lock_guard lock(lock_);
  return events_;
}

std::vector<std::string> ScriptedOperatorDesk::Notices() const {
  std::lock_guard lock(lock_);
  std::vector<std::string> out;
  for (const Event& e : events_) {
    if (e.kind == Event::Kind::Notice) out.push_back(e.text);
  }
  return out;
}

int ScriptedOperatorDesk::Prompts() const {
  std::lock_guard lock(lock_);
  int count = 0;
  for (const Event& e : events_) count += e.kind == Event::Kind::Prompt ? 1 : 0;
  return count;
}

ScopedOperatorDesk::ScopedOperatorDesk() : desk_(std::make_shared<ScriptedOperatorDesk>()) { SetOperatorDesk(desk_); }

ScopedOperatorDesk::~ScopedOperatorDesk() { SetOperatorDesk(nullptr); }

}  // namespace corvan::test
