/*
 * Checks that a separate isql process can open a database file while the test process still has it
 * attached with a transaction running. The shell starts isql, which inherits the FIREBIRD
 * variable, and its answer comes back through a pipe.
 */
#include "support/FirebirdTestEnv.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "db/Database.h"
#include "db/Statement.h"
#include "db/Transaction.h"
#include "support/TestDatabaseFolder.h"

namespace corvan {
namespace {

using test::FirebirdTestEnv;
using test::TestDatabaseFolder;

// The private root lets a second process (here Firebird's isql, which inherits
// the environment) open a database file this process holds attached.
TEST(FirebirdTestEnvTest, SecondProcessOpensAnAttachedDatabase) {
  TestDatabaseFolder folder;
  Database db = folder.Create("shared.fdb", {"CREATE TABLE T (N INTEGER)", "INSERT INTO T VALUES (41)"});
  Transaction tr(db);
  tr.Start();
  Statement read(db, tr, "SELECT N FROM T");
  read.Execute();
  ASSERT_EQ(read.AsInteger("N"), 41);

  // The temporary stream is flushed and closed at the end of this statement, so isql finds the
  // whole script. The table holds 41, so 42 must be worked out from the row.
  std::ofstream(folder.File("query.sql")) << "SELECT N + 1 AS RISPOSTA FROM T;\n";
  std::string command = "isql-fb -q -u SYSDBA -p test -i '" + folder.File("query.sql") + "' '" +
                        folder.File("shared.fdb") + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char chunk[256];
  while (size_t got = std::fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, got);
  // Waits for the shell to end and gives a wait status, hence WIFEXITED before WEXITSTATUS.
  int status = ::pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  EXPECT_NE(output.find("42"), std::string::npos) << output;
  const char* root = ::getenv("FIREBIRD");
  EXPECT_EQ(std::string(root ? root : ""), FirebirdTestEnv::Root().string());
}

}  // namespace
}  // namespace corvan
