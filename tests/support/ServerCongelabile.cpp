/*
 * Runs a private Firebird server for one test through a shell script, and suspends or resumes it
 * with signals. The constructor picks a free port, starts the script and reads the server's pid
 * from the state folder; that pid is what Congela and Scongela signal.
 */
#include "support/ServerCongelabile.h"

#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "support/ServiceProcess.h"

namespace corvan::test {

bool ServerCongelabile::Disponibile() {
  const char* server = std::getenv("CORVAN_FB_SERVER");
  return server != nullptr && *server != '\0';
}

ServerCongelabile::ServerCongelabile() : porta_(ServiceProcess::FreePort()) {
  if (Script("start") != 0) throw std::runtime_error("the private Firebird server did not start");
  std::ifstream(state_.Path() / "pid") >> pid_;
  // A missing file leaves 0, which kill() would take as the test's own process group. The server
  // is stopped here because a throwing constructor runs no destructor.
  if (pid_ <= 1) {
    Script("stop");
    throw std::runtime_error("the private Firebird server left no pid");
  }
}

ServerCongelabile::~ServerCongelabile() {
  // Thawed first: a stopped process acts on no termination request except SIGKILL until it is
  // continued.
  Scongela();
  Script("stop");
}

int ServerCongelabile::Script(const std::string& verb) const {
  const std::string command = "CORVAN_FB_STATE='" + state_.Path().string() + "' CORVAN_FB_PORT=" +
                              std::to_string(porta_) + " CORVAN_FB_PASSWORD=" + kPassword + " '" +
                              CORVAN_SOURCE_DIR + "/scripts/firebird-server.sh' " + verb + " >/dev/null 2>&1";
  return std::system(command.c_str());
}

std::string ServerCongelabile::Nome() const { return "localhost/" + std::to_string(porta_); }

std::string ServerCongelabile::Connessione(const std::string& file) const { return Nome() + ":" + file; }

Database ServerCongelabile::Apri(const std::string& file) const {
  Database db(Connessione(file));
  db.SetCredentials("SYSDBA", kPassword);
  db.Attach();
  return db;
}

void ServerCongelabile::Congela() {
  if (::kill(pid_, SIGSTOP) != 0) throw std::runtime_error("the private Firebird server could not be frozen");
  congelato_ = true;
}

void ServerCongelabile::Scongela() {
  if (!congelato_) return;
  ::kill(pid_, SIGCONT);
  congelato_ = false;
}

}  // namespace corvan::test
