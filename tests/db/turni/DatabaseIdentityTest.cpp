/*
 * Checks how a database is given one identity whatever string it was opened with: the machine, a
 * bar, then the file's full path, as in "local|/srv/a.fdb". The first two tests need no database
 * and cover the text rules for machine names and for codes used in keys. The others attach through
 * Apri and compare whole identities across paths, aliases and kept attachments. The pool is
 * process-wide, so the test that switches it on must also switch it off and empty it.
 */
#include "db/turni/DatabaseIdentity.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "db/pool/AttachmentPool.h"
#include "db/Database.h"
#include "db/pool/StatementCache.h"
#include "support/TestDatabaseFolder.h"

namespace corvan {
namespace {

using test::TestDatabaseFolder;

// Loopback names, plain paths and xnet all give "local"; other hosts come back in lower case
// without port or protocol. The hard cases are colons: in "C:\Dati" a single letter is a drive, in
// "/a/b:c.fdb" the colon belongs to the path, and in "SRV01:D:\Dati" only the first one ends the
// host.
TEST(DatabaseIdentityTest, TheMachineOfAConnectionString) {
  struct Case {
    const char* stringa;
    const char* macchina;
  };
  const Case cases[] = {
      {"/srv/dati/archivio.fdb", "local"},
      {"dati/archivio.fdb", "local"},
      {"C:\\Dati\\ARCHIVIO.FDB", "local"},
      {"localhost:/srv/a.fdb", "local"},
      {"localhost/3051:/srv/a.fdb", "local"},
      {"127.0.0.1/3050:alias", "local"},
      {"[::1]/3051:alias", "local"},
      {"xnet://alias", "local"},
      {"/a/b:c.fdb", "local"},
      {"SRV01:D:\\Dati\\A.FDB", "srv01"},
      {"srv01/3051:alias", "srv01"},
      {"\\\\Srv01\\D:\\Dati\\A.FDB", "srv01"},
      {"inet://Srv01:3051/alias", "srv01"},
      {"inet4://10.0.0.5/alias", "10.0.0.5"},
  };
  for (const Case& c : cases) EXPECT_EQ(ServerMachine(c.stringa), c.macchina) << c.stringa;
}

// Only spaces at the end go: leading and inner ones stay, a final tab stays, and a code of spaces
// alone becomes empty.
TEST(DatabaseIdentityTest, CodesLoseTrailingBlanksOnly) {
  struct Case {
    const char* codice;
    const char* chiave;
  };
  const Case cases[] = {{"ART1", "ART1"}, {"ART1   ", "ART1"}, {"  ART1 ", "  ART1"}, {"A B ", "A B"},
                        {"", ""},         {"   ", ""},          {"ART1\t", "ART1\t"}};
  for (const Case& c : cases) EXPECT_EQ(CodeInKey(c.codice), c.chiave) << '"' << c.codice << '"';
}

Database Apri(const std::string& stringa, const std::string& utente, const std::string& password) {
  Database db(stringa);
  db.SetCredentials(utente, password);
  db.Attach();
  return db;
}

TEST(DatabaseIdentityTest, TwoPathsOfOneFileAreOneDatabase) {
  TestDatabaseFolder folder;
  folder.Create("a.fdb");
  folder.Create("b.fdb");
  const std::string assoluto = folder.File("a.fdb");
  // Depends on the directory the tests run from, so it is worked out here, not written down.
  const std::string relativo =
      std::filesystem::relative(assoluto, std::filesystem::current_path()).string();
  // Leaves the folder and comes back in, as in /tmp/x/./../x/a.fdb, so comparing the strings would
  // not match.
  const std::string giro = (folder.Path() / "." / ".." / folder.Path().filename() / "a.fdb").string();
  Database a = Apri(assoluto, TestDatabaseFolder::kUser, TestDatabaseFolder::kPassword);
  Database r = Apri(relativo, TestDatabaseFolder::kUser, TestDatabaseFolder::kPassword);
  Database g = Apri(giro, TestDatabaseFolder::kUser, TestDatabaseFolder::kPassword);
  // A second file in the same folder: an identity that stopped at the machine or the folder would
  // pass the other checks and fail on this one.
  Database b = Apri(folder.File("b.fdb"), TestDatabaseFolder::kUser, TestDatabaseFolder::kPassword);
  const std::string identita = DatabaseIdentity(a);
  EXPECT_EQ(identita, "local|" + std::filesystem::canonical(assoluto).string());
  EXPECT_EQ(DatabaseIdentity(r), identita) << relativo;
  EXPECT_EQ(DatabaseIdentity(g), identita) << giro;
  EXPECT_NE(DatabaseIdentity(b), identita);
}

// The file name is read once per attachment: a kept attachment has it for the
// next request, a new attachment reads it anew.
TEST(DatabaseIdentityTest, TheFileNameIsKeptWithTheAttachment) {
  TestDatabaseFolder folder;
  folder.Create("a.fdb");
  AttachmentPool::Global().DetachAll();
  AttachmentPool::Global().SwitchOn();
  const std::string atteso = "local|" + std::filesystem::canonical(folder.File("a.fdb")).string();
  {
    Database db = Apri(folder.File("a.fdb"), TestDatabaseFolder::kUser, TestDatabaseFolder::kPassword);
    ASSERT_NE(db.Statements(), nullptr);
    // Attaching alone does not read the name. The first DatabaseIdentity call does, and leaves it
    // with the attachment's statements.
    EXPECT_FALSE(db.Statements()->DatabaseName());
    EXPECT_EQ(DatabaseIdentity(db), atteso);
    EXPECT_TRUE(db.Statements()->DatabaseName());
  }
  {
    Database kept = Apri(folder.File("a.fdb"), TestDatabaseFolder::kUser, TestDatabaseFolder::kPassword);
    ASSERT_TRUE(kept.Kept());
    EXPECT_TRUE(kept.Statements()->DatabaseName());  // nothing asked of the server this time
    EXPECT_EQ(DatabaseIdentity(kept), atteso);
    // Keeps this attachment out of the pool, so the next Apri has to make a new one, whose name is
    // still unread.
    kept.MarkBroken();
  }
  Database fresh = Apri(folder.File("a.fdb"), TestDatabaseFolder::kUser, TestDatabaseFolder::kPassword);
  EXPECT_FALSE(fresh.Statements()->DatabaseName());
  EXPECT_EQ(DatabaseIdentity(fresh), atteso);
  // There is no fixture here to restore the pool. It goes off first, then this attachment and
  // whatever is idle are let go while the folder still exists.
  AttachmentPool::Global().SwitchOn(false);
  fresh.Detach();
  AttachmentPool::Global().DetachAll();
}

// Through the loopback test server (scripts/firebird-server.sh): its alias and
// the file behind it, by "localhost" and by the loopback address.
TEST(DatabaseIdentityTest, AnAliasAndItsFileThroughTheServerAreOneDatabase) {
  const char* server = std::getenv("CORVAN_FB_SERVER");
  const char* alias = std::getenv("CORVAN_FB_ALIAS");
  const char* file = std::getenv("CORVAN_FB_ALIAS_FILE");
  const char* password = std::getenv("CORVAN_FB_PASSWORD");
  // getenv gives null for an unset variable, and building a std::string from null is undefined, so
  // all four are checked before any use.
  if (!server || !alias || !file || !password) GTEST_SKIP() << "no test server variables";
  const std::string porta = std::string(server).substr(std::string(server).find('/'));
  Database perAlias = Apri(std::string(server) + ":" + alias, "SYSDBA", password);
  Database perFile = Apri("127.0.0.1" + porta + ":" + file, "SYSDBA", password);
  const std::string identita = DatabaseIdentity(perAlias);
  // The alias must resolve to the file's path exactly as the variable spells it, because the two
  // are compared as text.
  EXPECT_EQ(identita, std::string("local|") + file);
  EXPECT_EQ(DatabaseIdentity(perFile), identita);
}

}  // namespace
}  // namespace corvan
