/*
 * Runs a copy of the server executable in a temporary folder of its own, on a pseudo-terminal or
 * with its output on a pipe, and watches it from the test. Both start methods leave the child's
 * pid in pid_ and the parent's end of the channel in fd_. ReadAvailable moves what arrives there
 * into output_, and the waiting methods search that text or ask for the child's status until a
 * deadline. Once WaitForExit has reaped the child, exitCode_ is set and the pid is neither
 * signalled nor waited for again.
 */
#include "support/ServiceProcess.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace corvan::test {

ServiceProcess::ServiceProcess(std::optional<std::string> ini) {
  char pattern[] = "/tmp/corvan-svc-XXXXXX";
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  folder_ = pattern;
  std::filesystem::copy_file(CORVAN_SERVER_EXE, folder_ / "corvantermsrv");
  if (ini) std::ofstream(folder_ / "ParametriCorvanTerm.ini", std::ios::binary) << *ini;
}

ServiceProcess::~ServiceProcess() {
  // A reaped pid may already belong to another process, so only a child without a recorded exit is
  // killed.
  if (pid_ > 0 && !exitCode_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (fd_ >= 0) close(fd_);
  std::error_code ec;
  std::filesystem::remove_all(folder_, ec);
}

void ServiceProcess::StartOnTerminal(const std::vector<std::string>& args) {
  const std::string exe = (folder_ / "corvantermsrv").string();
  std::vector<std::string> words{exe};
  words.insert(words.end(), args.begin(), args.end());
  // argv points into the strings of `words`, which must therefore stay unchanged until execv; the
  // closing null marks the end of the list.
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  winsize size{24, 80, 0, 0};
  pid_ = forkpty(&fd_, nullptr, nullptr, &size);
  if (pid_ < 0) throw std::runtime_error("forkpty failed");
  if (pid_ == 0) {
    execv(exe.c_str(), argv.data());
    // Reached only when execv fails; _exit leaves without running the exit handlers inherited from
    // the test process.
    _exit(127);
  }
}

void ServiceProcess::StartWithoutTerminal(const std::vector<std::string>& args) {
  const std::string exe = (folder_ / "corvantermsrv").string();
  std::vector<std::string> words{exe};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(out[1], STDERR_FILENO);
    close(out[0]);
    setsid();  // no controlling terminal
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  // While the parent kept this write end open, reading the pipe would never report end of file
  // after the child's exit.
  close(out[1]);
  fd_ = out[0];
}

void ServiceProcess::Signal(int signal) {
  if (pid_ > 0 && !exitCode_) kill(pid_, signal);
}

void ServiceProcess::ReadAvailable(int timeoutMs) {
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return;
  char buf[4096];
  ssize_t n = read(fd_, buf, sizeof buf);
  // Once the other end is gone poll returns at once, so the sleep keeps the callers' loops from
  // spinning until their deadline.
  if (n > 0) output_.append(buf, static_cast<size_t>(n));
  else std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));  // EOF or EIO after exit
}

bool ServiceProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // The search comes before the deadline check, so text already read is found even with a zero
  // timeout.
  while (Output().find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    ReadAvailable(50);
  }
  return true;
}

// A terminal turns "\n" into "\r\n"; without the carriage returns the same text matches on a
// terminal and on a pipe.
std::string ServiceProcess::Output() const {
  std::string s;
  for (char c : output_)
    if (c != '\r') s += c;
  return s;
}

void ServiceProcess::Type(const std::string& bytes) {
  if (write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    throw std::runtime_error("cannot type on the terminal");
}

std::optional<int> ServiceProcess::WaitForExit(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!exitCode_) {
    int status = 0;
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // A death by signal is reported as a shell does: SIGKILL, number 9, gives 137.
      exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    // Reading goes on during the wait, since a child blocked on a full pipe or terminal would
    // never get to its exit.
    ReadAvailable(20);
  }
  ReadAvailable(0);
  return exitCode_;
}

// The zero timeout asks for the status once; if the child has ended, this call reaps it and
// records its exit code.
bool ServiceProcess::Running() { return !WaitForExit(std::chrono::milliseconds(0)).has_value(); }

std::uint16_t ServiceProcess::NumberAfter(const std::string& prefix, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const std::string seen = Output();
    const auto at = seen.find(prefix);
    if (at != std::string::npos) {
      const auto end = seen.find('\n', at);
      // The number counts only once its line is complete: output may arrive in pieces, and "80"
      // could be the start of "8080".
      if (end != std::string::npos) {
        const std::string digits = seen.substr(at + prefix.size(), end - at - prefix.size());
        try {
          const long n = std::stol(digits);
          return (n > 0 && n <= 65535) ? static_cast<std::uint16_t>(n) : 0;
        } catch (const std::exception&) {
          return 0;
        }
      }
    }
    // exitCode_ is set by WaitForExit alone, so an exit nobody has asked about yet does not
    // shorten this wait.
    if (std::chrono::steady_clock::now() >= deadline || exitCode_) return 0;
    ReadAvailable(20);
  }
}

std::uint16_t ServiceProcess::ListeningPort(std::chrono::milliseconds timeout) {
  return NumberAfter("Starting HTTP Server on port ", timeout);
}

std::uint16_t ServiceProcess::AdminPort(std::chrono::milliseconds timeout) {
  return NumberAfter("Administration listener on port ", timeout);
}

std::uint16_t ServiceProcess::FreePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // sin_port is still 0 here, which makes the kernel choose a free port; getsockname then reads
  // back which one.
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

namespace {

// Whether the kernel's table of TCP sockets (/proc/net/tcp or tcp6) has one
// listening on `port`, whatever its address.
bool ListensIn(const char* table, std::uint16_t port) {
  std::ifstream in(table);
  std::string line;
  std::getline(in, line);  // the heading
  while (std::getline(in, line)) {
    // "  sl  local_address rem_address   st ...": local is ADDRESS:PORT in hex.
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    const auto colon = local.rfind(':');
    if (colon == std::string::npos) continue;
    // State 0A is a listening socket. The port is in hex, so a local address ending in ":1F90" is
    // port 8080.
    if (state == "0A" && std::stoul(local.substr(colon + 1), nullptr, 16) == port) return true;
  }
  return false;
}

}  // namespace

bool PortFree(std::uint16_t port) {
  // Binding the port tells whether it could be listened on again; but a port
  // the kernel handed out for "any free port" comes from the ephemeral range,
  // and once the service is gone another program's outgoing connection may
  // hold that number without listening. So a failed bind counts only when a
  // socket really listens there.
  int s = socket(AF_INET, SOCK_STREAM, 0);
  int on = 1;
  // Without this option, connections of the ended service still in TIME_WAIT would make the bind
  // fail.
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(port);
  bool ok = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(s, 1) == 0;
  close(s);
  return ok || !(ListensIn("/proc/net/tcp", port) || ListensIn("/proc/net/tcp6", port));
}

}  // namespace corvan::test
