#pragma once
#include <functional>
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
//
// `divert`, when given, sees every byte first; a byte it returns true for is
// taken (an operator prompt being answered on this console) and is not looked at
// for ESC.
//
// `fermo`, when not -1, is a descriptor that ends the wait as soon as it is
// readable (a pending stop signal). Returns true for ESC, false for `fermo`.
bool WaitForEscape(const std::function<bool(char)>& divert = {}, int fermo = -1);

}  // namespace corvan
