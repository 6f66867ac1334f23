#pragma once
// The operator desk of a service run without a console: nobody can answer, so
// a prompt counts as cancelled at once. Notices and cancelled prompts go to the
// service log and, one line each, to `out` (standard output, which the
// supervisor's journal keeps). Thread-safe.

#include <mutex>
#include <ostream>

#include "base/OperatorDesk.h"

namespace corvan {

class HeadlessDesk : public OperatorDesk {
 public:
  // `out` must outlive the desk.
  explicit HeadlessDesk(std::ostream& out) : out_(out) {}

  void Notice(const std::string& text) override;
  std::optional<ServerAndDisk> AskServerAndDisk(const std::string& title, const std::string& label) override;

 private:
  void Scrivi(std::string riga);

  std::ostream& out_;
  std::mutex lock_;
};

}  // namespace corvan
