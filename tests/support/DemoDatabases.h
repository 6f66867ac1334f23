#pragma once
// The demo user directory and company database (scripts/make-demo-db.sh) in a
// fresh temporary folder of their own, with a "ParametriCorvanTerm.ini" there
// that points at the directory, and ServiceFolder() pointed at that folder for
// the life of the object. The databases are built once per test process and
// copied for each object, with the company path in the users' parameters
// rewritten to the copy.
//
// Embedded Firebird in SuperClassic mode (FirebirdTestEnv), so a service
// process started by the test can open the same files.

#include <filesystem>
#include <string>

#include "db/Database.h"

namespace corvan::test {

class DemoDatabases {
 public:
  // `withDemoData` false gives the empty schema (no users, no articles).
  explicit DemoDatabases(bool withDemoData = true);
  ~DemoDatabases();
  DemoDatabases(const DemoDatabases&) = delete;
  DemoDatabases& operator=(const DemoDatabases&) = delete;

  const std::filesystem::path& Folder() const { return folder_; }
  std::string UserDirectoryFile() const { return (folder_ / "USER.FDB").string(); }
  std::string CompanyFile() const { return (folder_ / "company" / "archivio.fdb").string(); }
  std::filesystem::path IniFile() const { return folder_ / "ParametriCorvanTerm.ini"; }

  // New attachments (as the administrator) for checking rows in tests.
  Database OpenUserDirectory() const;
  Database OpenCompany() const;

 private:
  std::filesystem::path folder_;
};

// Runs `sql` (no parameters) on `db` in a transaction of its own and returns
// the first column of the first row as text ("" when no row).
std::string QueryText(Database& db, const std::string& sql);
// Runs statements, each committed on its own.
void Exec(Database& db, const std::string& sql);

}  // namespace corvan::test
