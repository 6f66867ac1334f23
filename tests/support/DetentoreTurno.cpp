/*
 * Runs the helper as a child process with its standard input and output joined to two pipes.
 * Attendi() gathers what it prints in uscita_, Rilascia() sends it a line, and Uccidi() ends and
 * reaps it.
 */
#include "support/DetentoreTurno.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <vector>

namespace corvan::test {

DetentoreTurno::DetentoreTurno(const std::string& exe, const std::string& connessione, const std::string& utente,
                               const std::string& password, const std::string& chiave, int secondi) {
  int in[2], out[2];
  if (::pipe(in) != 0) throw std::runtime_error("pipe");
  if (::pipe(out) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    throw std::runtime_error("pipe");
  }
  // Built before fork(), so the child only makes system calls before execv(). `argv` points into
  // these strings, which must stay unchanged until then.
  const std::vector<std::string> args = {exe, connessione, utente, password, chiave, std::to_string(secondi)};
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::close(in[1]);
    ::close(out[0]);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  scrivi_ = in[1];
  leggi_ = out[0];
}

DetentoreTurno::~DetentoreTurno() {
  Uccidi();
  ::close(scrivi_);
  ::close(leggi_);
}

bool DetentoreTurno::Attendi(const std::string& testo) {
  const auto fine = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Searches all the output so far, so a word split over two reads, "PRE" then "SO", is still
  // found, as is one read by an earlier call.
  while (uscita_.find(testo) == std::string::npos) {
    if (std::chrono::steady_clock::now() > fine) return false;
    pollfd p{leggi_, POLLIN, 0};
    // The short wait lets the 30 s limit be checked even while the helper is silent.
    if (::poll(&p, 1, 200) <= 0) continue;
    char buf[256];
    const ssize_t n = ::read(leggi_, buf, sizeof buf);
    if (n <= 0) return uscita_.find(testo) != std::string::npos;
    uscita_.append(buf, static_cast<size_t>(n));
  }
  return true;
}

void DetentoreTurno::Rilascia() { (void)!::write(scrivi_, "\n", 1); }

void DetentoreTurno::Uccidi() {
  // Makes a second call harmless, as when the destructor follows an explicit kill; kill() with -1
  // would signal every process it may reach.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

}  // namespace corvan::test
