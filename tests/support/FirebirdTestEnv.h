#pragma once
// Embedded Firebird for tests: no server runs; fbclient loads the engine
// (Engine12) into the test process and works on database files directly.
//
// fbclient reads its root folder (FIREBIRD) and lock folder (FIREBIRD_LOCK)
// once, on its first call, so Use() must run before any database call of the
// process; TestDatabaseFolder calls it. Use() prepares a private root inside the
// build tree (once; concurrent test processes share it): links to the installed
// engine's files, a copy of its character-set folder "intl" (character sets do
// not load through a link), a lock folder, and a firebird.conf with
// "ServerMode = SuperClassic", so that several processes (a test and the service
// it starts, say) can open the same database file. Processes started afterwards
// inherit the environment and so the same root.
//
// The installed engine is looked for in the usual Debian places; the variable
// CORVAN_FIREBIRD_INSTALL names another folder holding plugins/libEngine12.so.

#include <filesystem>

namespace corvan::test {

class FirebirdTestEnv {
 public:
  // Prepares the private root and points this process at it. Thread-safe and
  // idempotent. Throws std::runtime_error when no installed engine is found.
  static void Use();

  // The private root (valid after Use()).
  static const std::filesystem::path& Root();
};

}  // namespace corvan::test
