/*
 * Runs the operator's prompt as an exchange between two threads. The requesting thread prints the
 * title, opens the prompt and sleeps in ReadLine, while the console loop passes bytes to Feed,
 * which builds lines and wakes it. The state they share is guarded by inputLock_, and output by
 * outLock_; the two are never held together, so a slow console does not block the input state.
 */
#include "base/console/ConsoleOperatorDesk.h"

#include <iostream>

#include "base/ExePath.h"
#include "base/ServiceSettings.h"
#include "base/ServiceLog.h"

namespace corvan {
namespace {

constexpr char kEscape = 27;
constexpr char kBackspace = 8;
constexpr char kDelete = 127;

}  // namespace

ConsoleOperatorDesk::ConsoleOperatorDesk(std::chrono::milliseconds timeout, std::ostream* out)
    : timeout_(timeout), out_(out ? out : &std::cout) {}

void ConsoleOperatorDesk::Write(const std::string& text) {
  std::lock_guard lock(outLock_);
  *out_ << text << std::flush;
}

void ConsoleOperatorDesk::Notice(const std::string& text) {
  ServiceLog().notice("Avviso all'operatore: " + text);
  Write("\n*** " + text + "\n");
}

bool ConsoleOperatorDesk::WaitingForInput() const {
  std::lock_guard lock(inputLock_);
  return open_;
}

bool ConsoleOperatorDesk::Feed(char c) {
  std::string echo;
  {
    std::lock_guard lock(inputLock_);
    if (!open_) return false;
    if (c == kEscape) {
      cancelled_ = true;
    } else if (c == '\r' || c == '\n') {
      // An empty line is queued too, so Enter alone answers a field with empty text.
      lines_.push_back(std::move(typing_));
      typing_.clear();
      echo = "\n";
    } else if (c == kBackspace || c == kDelete) {
      if (!typing_.empty()) {
        // Whole UTF-8 characters go: continuation bytes first, then the lead byte.
        while (!typing_.empty() && (static_cast<unsigned char>(typing_.back()) & 0xC0) == 0x80) typing_.pop_back();
        if (!typing_.empty()) typing_.pop_back();
        echo = "\b \b";
      }
    } else if (static_cast<unsigned char>(c) >= 32) {
      typing_ += c;
      echo = std::string(1, c);
    }
  }
  inputArrived_.notify_all();
  if (!echo.empty()) Write(echo);
  // Control bytes with no meaning here, such as a tab, are taken as well, but neither stored nor
  // echoed.
  return true;
}

std::optional<std::string> ConsoleOperatorDesk::ReadLine(std::unique_lock<std::mutex>& lock,
                                                         std::chrono::steady_clock::time_point deadline) {
  inputArrived_.wait_until(lock, deadline, [this] { return cancelled_ || !lines_.empty(); });
  // A cancel wins over lines already queued; running out of time with no line gives the same
  // nullopt.
  if (cancelled_ || lines_.empty()) return std::nullopt;
  std::string line = std::move(lines_.front());
  lines_.pop_front();
  return line;
}

std::optional<OperatorDesk::ServerAndDisk> ConsoleOperatorDesk::AskServerAndDisk(const std::string& title,
                                                                                 const std::string& label) {
  // One deadline covers the turn and both fields: with 120 seconds, 30 spent waiting for the turn
  // leave 90 for the two answers together.
  const auto deadline = std::chrono::steady_clock::now() + timeout_;
  std::unique_lock turn(turn_, std::defer_lock);
  if (!turn.try_lock_until(deadline)) {
    ServiceLog().notice("Richiesta all'operatore annullata (tempo scaduto in attesa della console): " + title);
    return std::nullopt;
  }

  // The prompt takes keys once it is on the screen: a key that comes before
  // is the console's own (ESC there stops the service), and the echo of keys
  // typed ahead follows the title instead of preceding it.
  std::string shownLabel = label;
  // Each pass removes one "\r", so the loop ends; "\r\r\n" takes two passes to become "\n".
  for (size_t pos; (pos = shownLabel.find("\r\n")) != std::string::npos;) shownLabel.replace(pos, 2, "\n");
  Write("\n=== " + title + " ===\n" + shownLabel + "\n(Invio conferma, ESC annulla)\n");
  {
    std::lock_guard lock(inputLock_);
    open_ = true;
    cancelled_ = false;
    typing_.clear();
    lines_.clear();
  }

  std::optional<ServerAndDisk> answer;
  {
    std::unique_lock lock(inputLock_);
    // Write must run without inputLock_, or Feed would wait for the console output. A line
    // completed meanwhile stays in lines_, and ReadLine finds it without sleeping.
    lock.unlock();
    Write("Nome computer: ");
    lock.lock();
    std::optional<std::string> server = ReadLine(lock, deadline);
    if (server) {
      lock.unlock();
      Write("Lettera disco: ");
      lock.lock();
      std::optional<std::string> letter = ReadLine(lock, deadline);
      if (letter) answer = ServerAndDisk{*server, *letter};
    }
    // inputLock_ is held again here, so Feed sees the prompt either fully open or fully closed.
    // turn_ stays held until the return, which keeps the next prompt behind the cancellation text.
    open_ = false;
    cancelled_ = false;
    typing_.clear();
    lines_.clear();
  }
  if (!answer) {
    Write("\nRichiesta annullata.\n");
    ServiceLog().notice("Richiesta all'operatore annullata: " + title);
  }
  return answer;
}

std::chrono::seconds AttesaOperatore() {
  long long seconds = ServiceSettings::Read().Integer("AttesaOperatore", 0);
  if (seconds <= 0) return ConsoleOperatorDesk::kAttesaPredefinita;
  return std::chrono::seconds(seconds);
}

}  // namespace corvan
