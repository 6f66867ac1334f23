#include "base/console/Console.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace corvan {
namespace {

constexpr unsigned char kEscape = 27;
// A terminal sends the bytes of one key's sequence together; an ESC followed by
// nothing within this time is the ESC key itself.
constexpr int kSequenceGapMs = 50;

class RawTerminal {
 public:
  RawTerminal() {
    if (tcgetattr(STDIN_FILENO, &saved_) != 0) throw ConsoleError(std::string("Cannot read the console: ") + std::strerror(errno));
    termios raw = saved_;
    raw.c_lflag &= ~(ICANON | ECHO);  // signals (Ctrl-C) still work
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  ~RawTerminal() { tcsetattr(STDIN_FILENO, TCSANOW, &saved_); }
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;

 private:
  termios saved_{};
};

constexpr int kTimeout = -1;
constexpr int kFermo = -2;

// Reads one byte, waiting at most `timeoutMs` (-1: forever). Returns kTimeout
// on timeout and kFermo as soon as `fermo` is readable.
int ReadByte(int timeoutMs, int fermo) {
  for (;;) {
    pollfd p[2] = {{STDIN_FILENO, POLLIN, 0}, {fermo, POLLIN, 0}};
    int ready = poll(p, fermo == -1 ? 1 : 2, timeoutMs);
    if (ready < 0) {
      if (errno == EINTR) continue;
      throw ConsoleError(std::string("Cannot read the console: ") + std::strerror(errno));
    }
    if (ready == 0) return kTimeout;
    if (fermo != -1 && p[1].revents != 0) return kFermo;
    unsigned char c;
    ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n == 1) return c;
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    throw ConsoleError("The console input was closed");
  }
}

}  // namespace

bool WaitForEscape(const std::function<bool(char)>& divert, int fermo) {
  if (!isatty(STDIN_FILENO)) throw ConsoleError("Standard input is not a console; start the service from a terminal");
  RawTerminal raw;
  auto taken = [&](int c) { return c >= 0 && divert && divert(static_cast<char>(c)); };
  for (;;) {
    int c = ReadByte(-1, fermo);
    if (c == kFermo) return false;
    if (taken(c) || c != kEscape) continue;
    int next = ReadByte(kSequenceGapMs, fermo);
    if (next == kFermo) return false;
    if (next == kTimeout) return true;
    if (taken(next)) continue;
    // An escape sequence: swallow the rest of it.
    int more = ReadByte(kSequenceGapMs, fermo);
    while (more >= 0 && !taken(more)) more = ReadByte(kSequenceGapMs, fermo);
    if (more == kFermo) return false;
  }
}

}  // namespace corvan
