/*
 * Gives each test object its own copy of databases that a slow script builds on first use, one
 * template with demo data and one without. The constructor copies the template, writes the ini
 * file, moves stored paths to the copy and only then sets the service folder. The destructor
 * clears that setting before it deletes the files.
 */
#include "support/DemoDatabases.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <stdexcept>

#include "base/ExePath.h"
#include "db/Statement.h"
#include "db/Transaction.h"
#include "support/FirebirdTestEnv.h"

namespace corvan::test {
namespace {

namespace fs = std::filesystem;

// Builds the template databases once per process, in a folder removed at exit.
const fs::path& Template(bool withDemoData) {
  static std::mutex lock;
  static fs::path made[2];
  std::lock_guard guard(lock);
  fs::path& folder = made[withDemoData ? 1 : 0];
  if (!folder.empty()) return folder;
  // Comes before the script because it sets FIREBIRD and FIREBIRD_LOCK, which the child shell
  // inherits.
  FirebirdTestEnv::Use();
  char pattern[] = "/tmp/corvan-demo-template-XXXXXX";
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  folder = pattern;
  // The log lies beside the folder, not in it, so the copies made for the tests don't include it.
  std::string command = std::string(CORVAN_SOURCE_DIR) + "/scripts/make-demo-db.sh '" + folder.string() +
                        "' --force" + (withDemoData ? "" : " --no-demo") + " > '" + folder.string() +
                        ".log' 2>&1";
  if (std::system(command.c_str()) != 0)
    throw std::runtime_error("make-demo-db.sh failed; see " + folder.string() + ".log");
  // One object cleans up both templates at exit. Statics are destroyed in reverse order of
  // construction, so `made`, constructed earlier, is still alive when this destructor reads it.
  static struct Cleanup {
    ~Cleanup() {
      std::error_code ec;
      for (auto& f : made)
        if (!f.empty()) {
          fs::remove_all(f, ec);
          fs::remove(f.string() + ".log", ec);
        }
    }
  } cleanup;
  return folder;
}

}  // namespace

DemoDatabases::DemoDatabases(bool withDemoData) {
  const fs::path& from = Template(withDemoData);
  char pattern[] = "/tmp/corvan-demo-XXXXXX";
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  folder_ = pattern;
  fs::copy(from, folder_, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  std::ofstream(IniFile(), std::ios::binary) << "[CONFIG]\r\nPorta=8080\r\nPercorsoDatabase=" << UserDirectoryFile()
                                             << "\r\n";
  if (withDemoData) {
    Database users = OpenUserDirectory();
    // The rows hold absolute paths: /tmp/corvan-demo-template-AAAAAA/company/archivio.fdb becomes
    // /tmp/corvan-demo-BBBBBB/company/archivio.fdb. Without this, users in the copy would still
    // lead to the template's company database, shared by other tests.
    const std::string oldRoot = from.string(), newRoot = folder_.string();
    Exec(users, "UPDATE UTENTI SET PELK = REPLACE(PELK, '" + oldRoot + "', '" + newRoot + "')");
    Exec(users, "UPDATE TABPELK SET VALORE = REPLACE(VALORE, '" + oldRoot + "', '" + newRoot + "')");
  }
  SetServiceFolder(folder_);
}

DemoDatabases::~DemoDatabases() {
  SetServiceFolder({});
  std::error_code ec;
  fs::remove_all(folder_, ec);
}

Database DemoDatabases::OpenUserDirectory() const {
  Database db(UserDirectoryFile());
  db.SetCredentials("SYSDBA", "test");
  db.Attach();
  return db;
}

Database DemoDatabases::OpenCompany() const {
  Database db(CompanyFile());
  db.SetCredentials("SYSDBA", "test");
  db.Attach();
  return db;
}

std::string QueryText(Database& db, const std::string& sql) {
  Transaction t(db);
  t.Start();
  Statement s(db, t, sql);
  s.Execute();
  // A missing row and an empty text both come back as "", so callers can't tell them apart.
  std::string value = s.Eof() ? std::string() : s.AsString(0);
  s.Close();
  t.Commit();
  return value;
}

// If Execute() throws, the Commit() is never reached and the exception goes to the caller.
void Exec(Database& db, const std::string& sql) {
  Transaction t(db);
  t.Start();
  Statement s(db, t, sql);
  s.Execute();
  t.Commit();
}

}  // namespace corvan::test
