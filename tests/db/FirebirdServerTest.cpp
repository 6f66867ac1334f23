// Attachments through a real Firebird server: by "server:path" and by a server
// name with a database alias read from dati.ini. They run when the variables
// of scripts/firebird-server.sh are set (scripts/test.sh starts that server)
// and are skipped otherwise. The server holds its files itself: these tests
// reach them only through it, never with the embedded engine.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/ExePath.h"
#include "db/archivio/ApriArchivio.h"
#include "db/Database.h"
#include "db/DbError.h"
#include "db/Statement.h"
#include "db/Transaction.h"
#include "db/archivio/TDBConnectionInfo.h"
#include "db/archivio/TentativiConnessione.h"
#include "support/DemoDatabases.h"
#include "support/ScriptedOperatorDesk.h"
#include "support/TestDatabaseFolder.h"

namespace corvan {
namespace {

namespace fs = std::filesystem;
using test::QueryText;
using test::ScopedOperatorDesk;
using test::TestDatabaseFolder;

std::string Env(const char* name, const char* fallback = "") {
  const char* value = std::getenv(name);
  return value ? value : fallback;
}

class FirebirdServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = Env("CORVAN_FB_SERVER");
    if (server_.empty()) GTEST_SKIP() << "no test server: run scripts/firebird-server.sh start and export its variables";
    alias_ = Env("CORVAN_FB_ALIAS");
    aliasFile_ = Env("CORVAN_FB_ALIAS_FILE");
    folder_ = std::make_unique<TestDatabaseFolder>();
    WritePassword(Env("CORVAN_FB_PASSWORD", "plumbwise"));
    SetServiceFolder(folder_->Path());
  }
  void TearDown() override { SetServiceFolder({}); }

  // The administrator password setting of the service, in the service folder.
  void WritePassword(const std::string& password) {
    std::ofstream(folder_->Path() / "ParametriCorvanTerm.ini") << "[CONFIG]\r\nPasswordAmministratore=" << password
                                                                << "\r\n";
  }
  std::string DittaFolder() {
    fs::create_directories(folder_->Path() / "ditta");
    return (folder_->Path() / "ditta").string() + "/";
  }
  void WriteDatiIni(const std::string& folder) {
    std::ofstream(folder + "dati.ini") << "[CONFIG]\r\nNome Server=" << server_ << "\r\nAlias=" << alias_ << "\r\n";
  }

  std::string server_;
  std::string alias_;
  std::string aliasFile_;
  std::unique_ptr<TestDatabaseFolder> folder_;
};

std::string DatabaseName(Database& db) { return QueryText(db, "SELECT MON$DATABASE_NAME FROM MON$DATABASE"); }
std::string Protocol(Database& db) {
  return QueryText(db,
                   "SELECT MON$REMOTE_PROTOCOL FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION");
}

// Server and path: the first opening creates the database on the server (and
// says so), the next one attaches to it, over TCP.
TEST_F(FirebirdServerTest, ServerAndPathCreatedThenAttached) {
  const std::string path = (folder_->Path() / "remoto.fdb").string();
  ScopedOperatorDesk desk;
  {
    Database db;
    RegistroTentativi registro;
    ASSERT_TRUE(ConnettiOCreaDatabase(db, path, server_));
    EXPECT_EQ(registro.Connessioni(), std::vector<std::string>{server_ + ":" + path});
    EXPECT_EQ(desk->Notices(), std::vector<std::string>{"Effettuata creazione data base"});
  }
  Database db;
  ASSERT_TRUE(ConnettiOCreaDatabase(db, path, server_));
  EXPECT_EQ(desk->Notices().size(), 1u);
  EXPECT_EQ(db.ConnectionString(), server_ + ":" + path);
  EXPECT_EQ(DatabaseName(db), path);
  EXPECT_EQ(Protocol(db), "TCPv4");
  EXPECT_EQ(QueryText(db, "SELECT MON$PAGE_SIZE FROM MON$DATABASE"), "4096");
}

// The first row alone, through the server's protocol as through the embedded
// engine: no row, one row, several rows (the first of the cursor).
TEST_F(FirebirdServerTest, FirstRowAloneThroughTheServer) {
  const std::string path = (folder_->Path() / "primariga.fdb").string();
  ScopedOperatorDesk desk;
  Database db;
  ASSERT_TRUE(ConnettiOCreaDatabase(db, path, server_));
  {
    Transaction ddl(db);
    ddl.Start();
    Statement(db, ddl, "CREATE TABLE R (ID INTEGER NOT NULL, T VARCHAR(10))").Execute();
    ddl.Commit();
  }
  Transaction tr(db);
  tr.Start();
  Statement(db, tr, "INSERT INTO R VALUES (1, 'uno')").Execute();
  Statement(db, tr, "INSERT INTO R VALUES (2, 'due')").Execute();
  Statement(db, tr, "INSERT INTO R VALUES (3, 'tre')").Execute();
  Statement sel(db, tr, "SELECT T FROM R WHERE ID >= :MINIMO ORDER BY ID");
  const std::pair<int, const char*> cases[] = {{4, nullptr}, {3, "tre"}, {1, "uno"}, {4, nullptr}, {2, "due"}};
  for (const auto& [minimo, atteso] : cases) {
    sel.SetInt32("MINIMO", minimo);
    sel.ExecuteFirstRow();
    if (!atteso) {
      EXPECT_TRUE(sel.Eof()) << minimo;
      continue;
    }
    ASSERT_FALSE(sel.Eof()) << minimo;
    EXPECT_EQ(sel.AsString("T"), atteso) << minimo;
  }
}

// The server checks the password: the setting is what the service sends.
TEST_F(FirebirdServerTest, WrongPasswordSettingIsRefused) {
  WritePassword("non-la-password");
  TDBConnectionInfo info;
  info.NomeServer = server_;
  info.Alias = alias_;
  Database db;
  EXPECT_THROW(ConnettiConInfo(db, info), DbError);
  EXPECT_FALSE(db.Connected());

  ScopedOperatorDesk desk;
  EXPECT_FALSE(ConnettiOCreaDatabase(db, (folder_->Path() / "mai.fdb").string(), server_));
  EXPECT_TRUE(desk->Events().empty());
}

// dati.ini naming the server and the alias: one attempt, to the alias's database.
TEST_F(FirebirdServerTest, ApriArchivioThroughServerNameAndAlias) {
  const std::string folder = DittaFolder();
  WriteDatiIni(folder);
  ScopedOperatorDesk desk;
  Database db;
  RegistroTentativi registro;
  ASSERT_TRUE(ApriArchivio(db, folder, "archivio.fdb"));
  EXPECT_EQ(registro.Connessioni(), std::vector<std::string>{server_ + ":" + alias_});
  EXPECT_TRUE(desk->Events().empty());
  EXPECT_EQ(DatabaseName(db), aliasFile_);
  EXPECT_FALSE(fs::exists(folder + "archivio.fdb"));
}

TEST_F(FirebirdServerTest, ConnettiDaFileThroughServerNameAndAlias) {
  const std::string folder = DittaFolder();
  WriteDatiIni(folder);
  Database db;
  ConnettiDaFile(db, folder + "USER.FDB");
  EXPECT_EQ(db.ConnectionString(), server_ + ":" + alias_);
  EXPECT_EQ(DatabaseName(db), aliasFile_);
  EXPECT_EQ(Protocol(db), "TCPv4");
}

// "Nome Server" with "PercorsoDatabase" gives the management system's
// named-pipe form; both openers reach the server with it through TCP.
TEST_F(FirebirdServerTest, StrictOpenerWithServerAndDatabasePathGoesThroughTcp) {
  const std::string winDir = Env("CORVAN_FB_WIN_DIR");
  if (winDir.empty()) GTEST_SKIP() << "the test server gives no Windows path";
  TDBConnectionInfo info;
  info.NomeServer = server_;
  info.PercorsoDatabase = winDir + "\\" + alias_ + ".fdb";
  EXPECT_EQ(info.GetIBFileName(), "\\\\" + server_ + "\\" + info.PercorsoDatabase);
  Database db;
  ConnettiConInfo(db, info);
  EXPECT_EQ(DatabaseName(db), aliasFile_);
  EXPECT_EQ(Protocol(db), "TCPv4");
}

TEST_F(FirebirdServerTest, InteractiveOpenerWithServerAndDatabaseFolderGoesThroughTcp) {
  const std::string winDir = Env("CORVAN_FB_WIN_DIR");
  if (winDir.empty()) GTEST_SKIP() << "the test server gives no Windows path";
  const std::string folder = DittaFolder();
  std::ofstream(folder + "dati.ini") << "[CONFIG]\r\nNome Server=" << server_ << "\r\nPercorsoDatabase=" << winDir
                                     << "\r\n";
  ScopedOperatorDesk desk;
  Database db;
  RegistroTentativi registro;
  ASSERT_TRUE(ApriArchivio(db, folder, alias_ + ".fdb"));
  EXPECT_EQ(registro.Connessioni(),
            std::vector<std::string>{"\\\\" + server_ + "\\" + winDir + "\\" + alias_ + ".fdb"});
  EXPECT_TRUE(desk->Events().empty());
  EXPECT_EQ(DatabaseName(db), aliasFile_);
  EXPECT_EQ(Protocol(db), "TCPv4");
}

TEST_F(FirebirdServerTest, UnknownAliasRaisesTheServersError) {
  const std::string folder = DittaFolder();
  std::ofstream(folder + "dati.ini") << "[CONFIG]\r\nNome Server=" << server_ << "\r\nAlias=nessunalias\r\n";
  Database db;
  try {
    ConnettiDaFile(db, folder + "USER.FDB");
    FAIL() << "no error";
  } catch (const DbError& e) {
    EXPECT_NE(e.Code(), 0) << e.what();
  }
}

}  // namespace
}  // namespace corvan
