#pragma once
// What names a database when the service takes turns on it: the machine whose
// server holds the file and the file name that server reports for it
// (RDB$GET_CONTEXT('SYSTEM','DB_NAME')), not the text of the setting that
// reached it. A relative and an absolute path, an alias and its file, a
// "localhost:" form and the embedded path of the same file all give one
// identity, so the keyed turns of two spellings of one database are one turn.
//
// The machine comes from the connection string: no server part, "localhost",
// a loopback address, "xnet://" or this machine's own host name are this
// machine; another host is its name in lower case without a port (two names of
// one remote host are not unified: give the sites one spelling). The port is
// left out because two servers of one machine cannot hold one file at once.
// A file name in Windows form (a drive letter or "\\") is folded to upper case,
// as Windows compares it.
//
// DB_NAME is read once per attachment (kept with its statements, so a kept
// attachment answers later requests without asking the server), in a
// read-only, read-committed transaction of its own, so an operation's own
// transaction can still start after the turn the identity names is taken.
// Throws DbError (Firebird's text, or "Database not
// attached") on failure. Not thread-safe for one Database; any number of
// threads may each use their own.

#include <string>
#include <string_view>

namespace corvan {

class Database;

// "<machine>|<file name>", for instance "local|/srv/dati/archivio.fdb" or
// "srv01|D:\DATI\ARCHIVIO.FDB".
std::string DatabaseIdentity(Database& db);

// A connection string cut where the server part ends: `server` is the text up
// to and with its separator ("srv/3051:", "inet://srv/", empty for a path of
// this machine's engine), `host` the host name alone in lower case, `percorso`
// the rest (a path or an alias). A network form "\\srv\path" is cut as
// "srv:path". Pure.
struct ConnectionParts {
  std::string server;
  std::string host;
  std::string path;
};
ConnectionParts SplitConnection(std::string_view connectionString);

// The machine part alone ("local" for this machine). Pure; exposed for tests.
std::string ServerMachine(std::string_view connectionString);

// A code as a key part: trailing blanks removed, since the database compares
// "ART1" and "ART1 " as equal. Other characters are kept as they are.
std::string CodeInKey(std::string_view codice);

}  // namespace corvan
