#pragma once
// A Firebird server of one test's own (scripts/firebird-server.sh with a state
// folder and a port of its own), which the test may freeze (SIGSTOP: it keeps
// its connections and answers nothing, as a hung server or a host gone silent
// does) and thaw. The server the other tests use is never touched. It needs
// the server package that the test command's server runs (CORVAN_FB_SERVER
// set); Disponibile() says whether it is there.
//
// The destructor thaws and stops it; databases reached through it must be
// detached before. SYSDBA's password is the service's default one.

#include <cstdint>
#include <filesystem>
#include <string>

#include "db/Database.h"
#include "support/TestDatabaseFolder.h"

namespace corvan::test {

class ServerCongelabile {
 public:
  static constexpr const char* kPassword = "plumbwise";

  static bool Disponibile();

  // Starts it; throws std::runtime_error when it does not start.
  ServerCongelabile();
  ~ServerCongelabile();
  ServerCongelabile(const ServerCongelabile&) = delete;
  ServerCongelabile& operator=(const ServerCongelabile&) = delete;

  // "localhost/<port>", as Firebird and "Nome Server" take it.
  std::string Nome() const;
  // "localhost/<port>:<file>".
  std::string Connessione(const std::string& file) const;
  // A new attachment to `file` through this server, as SYSDBA.
  Database Apri(const std::string& file) const;

  void Congela();
  void Scongela();

 private:
  int Script(const std::string& verb) const;

  TestDatabaseFolder state_;
  std::uint16_t porta_ = 0;
  int pid_ = 0;
  bool congelato_ = false;
};

}  // namespace corvan::test
