/*
 * Builds a temporary folder and opens Firebird databases inside it. Create and Open set the same
 * credentials before connecting. Create then passes its DDL to Run.
 */
#include "support/TestDatabaseFolder.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "db/Statement.h"
#include "db/Transaction.h"
#include "support/FirebirdTestEnv.h"

namespace corvan::test {

TestDatabaseFolder::TestDatabaseFolder() {
  FirebirdTestEnv::Use();
  std::string pattern = (std::filesystem::temp_directory_path() / "corvan-db-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("Cannot create a temporary folder");
  path_ = pattern;
}

TestDatabaseFolder::~TestDatabaseFolder() {
  std::error_code ec;
  // The error_code overload reports failure without throwing from the destructor; ec is ignored.
  std::filesystem::remove_all(path_, ec);
}

std::string TestDatabaseFolder::File(std::string_view name) const { return (path_ / name).string(); }

Database TestDatabaseFolder::Create(std::string_view name, const std::vector<std::string>& ddl) const {
  Database db(File(name));
  db.SetCredentials(kUser, kPassword);
  db.Create();
  Run(db, ddl);
  return db;
}

Database TestDatabaseFolder::Open(std::string_view name) const {
  Database db(File(name));
  db.SetCredentials(kUser, kPassword);
  db.Attach();
  return db;
}

void TestDatabaseFolder::Run(Database& db, const std::vector<std::string>& statements) {
  for (const std::string& sql : statements) {
    // Committing each statement lets an INSERT use a table created just before; if one throws,
    // earlier ones stay committed.
    Transaction tr(db);
    tr.Start();
    Statement st(db, tr, sql);
    st.Execute();
    tr.Commit();
  }
}

}  // namespace corvan::test
