#pragma once
#include <stdexcept>

namespace corvan {

// The console cannot be read: standard input is not a terminal, or it closed.
class ConsoleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Blocks until a bare ESC key press arrives on the terminal of standard input.
// The terminal is switched to raw input for the wait and restored afterwards.
// Other keys are ignored, including those whose escape sequence begins with ESC
// (arrows, function keys). Throws ConsoleError when standard input is not a
// terminal or reaches its end.
void WaitForEscape();

}  // namespace corvan
