#pragma once
// A fresh temporary folder for the database files of one test, removed with
// everything in it when the object goes. Creating one prepares embedded
// Firebird (FirebirdTestEnv::Use), so a test that makes a TestDatabaseFolder
// before touching a database needs nothing else.
//
// Databases made here must be detached (destroyed) before the folder goes.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "db/Database.h"

namespace corvan::test {

class TestDatabaseFolder {
 public:
  // The user of the test databases; the embedded engine checks no password.
  static constexpr const char* kUser = "SYSDBA";
  static constexpr const char* kPassword = "test";

  TestDatabaseFolder();
  ~TestDatabaseFolder();
  TestDatabaseFolder(const TestDatabaseFolder&) = delete;
  TestDatabaseFolder& operator=(const TestDatabaseFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // Full path of a file in the folder.
  std::string File(std::string_view name) const;

  // Creates database `name` in the folder, runs each statement of `ddl` in a
  // transaction of its own, and returns it attached.
  Database Create(std::string_view name = "test.fdb", const std::vector<std::string>& ddl = {}) const;
  // A new attachment to an existing database of the folder.
  Database Open(std::string_view name = "test.fdb") const;

  // Runs each statement in a transaction of its own, committed.
  static void Run(Database& db, const std::vector<std::string>& statements);

 private:
  std::filesystem::path path_;
};

}  // namespace corvan::test
