#pragma once
// Runs a copy of the service executable in a folder of its own (so it reads
// its own "ParametriCorvanTerm.ini" and writes its own logs/), with standard
// input and output on a pseudo-terminal or on /dev/null. The process is killed
// when the object goes away.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvan::test {

class ServiceProcess {
 public:
  // Copies the executable into a new temporary folder; `ini` (when given) is
  // written there as "ParametriCorvanTerm.ini".
  explicit ServiceProcess(std::optional<std::string> ini = std::nullopt);
  ~ServiceProcess();
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  // Starts with a pseudo-terminal as the console, and `args` on the command line.
  void StartOnTerminal(const std::vector<std::string>& args = {});
  // Starts with standard input from /dev/null, standard output and error to
  // one pipe, no controlling terminal, and `args` on the command line.
  void StartWithoutTerminal(const std::vector<std::string>& args = {});

  // Sends a signal to the process.
  void Signal(int signal);

  // Reads output until it contains `text` or the time runs out; true if found.
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // All output read so far, with CR LF turned into LF.
  std::string Output() const;

  // Types bytes on the terminal.
  void Type(const std::string& bytes);

  // Waits for the process to end; the exit code, or nullopt on timeout.
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  bool Running();

  const std::filesystem::path& Folder() const { return folder_; }
  pid_t Pid() const { return pid_; }

  // The port the service printed in "Starting HTTP Server on port N", once it
  // listens (started with "Porta=0", any free port); waits for that line up
  // to `timeout`. 0 when it did not come.
  std::uint16_t ListeningPort(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // The same for "Administration listener on port N" ("PortaAmministrazione=auto").
  std::uint16_t AdminPort(std::chrono::milliseconds timeout = std::chrono::seconds(20));

  // A TCP port that was free a moment ago (another process may take it before
  // the service binds it: prefer "Porta=0" and ListeningPort()).
  static std::uint16_t FreePort();

 private:
  void ReadAvailable(int timeoutMs);
  // The number printed after `prefix` up to the end of its line; 0 when the
  // line did not come within `timeout`.
  std::uint16_t NumberAfter(const std::string& prefix, std::chrono::milliseconds timeout);

  std::filesystem::path folder_;
  pid_t pid_ = -1;
  int fd_ = -1;  // terminal master, or read end of the output pipe
  std::string output_;
  std::optional<int> exitCode_;
};

// True when nothing listens on `port` any more (the port can be bound, or
// what holds its number is no listener).
bool PortFree(std::uint16_t port);

}  // namespace corvan::test
