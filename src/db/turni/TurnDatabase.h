#pragma once
// Turns that hold across service processes and machines, through the Firebird
// server they all reach: a small database of the service's own (never a table
// of the management system's databases) with one table of keys, TURNI. A
// process holds the turn of a key while one transaction of its own has that
// key's row updated and not yet ended; another process that updates the row
// waits for it, with the lock time-out. Releasing removes the row in that
// same transaction and commits, so the turn ends with its row; a waiter then
// finds the row gone, adds it anew and takes it as before. The table holds
// the rows of the turns being held, whatever keys callers use, and the file
// does not grow with the keys; the price is two small commits a turn (the row
// added, the row removed). The server ends the turns of a process that dies
// (its attachment ends); the rows such a process left, and rows that earlier
// versions of the service kept for good, are swept (rows nobody holds, a few
// hundred at a time, on first use and every few minutes).
//
// Where: the setting "DatabaseTurni" (a connection string) when given,
// otherwise the file "CorvanTermTurni.fdb" in the folder of the company
// database, on the same server, with the company database's credentials. A
// company database named by an alias has no folder: then there is no turns
// database until the setting is given, and turns stay within the process.
//
// The database and its table are made on first use, by whichever process or
// thread comes first; the others attach to what it made. The table is made
// again whenever it turns out to be missing. What is never used as a turns
// database (DbError): a path of this machine that is a symbolic link, a file
// that is not a Firebird database, and a database that holds tables other
// than TURNI (the file of another database put in its place). A turns
// database that could not be opened is tried again after 10 seconds; the
// turns meanwhile fail at once with the same reason.
//
// Each held turn has an attachment of its own (a waiting statement holds its
// attachment, and a release must never queue behind another key's wait).
//
// Thread-safe to call from any number of threads; a TurnDatabase object is
// used by one thread. Keys are at most kMaxTurnKeyLength bytes.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvan {

class Database;
class Transaction;

inline constexpr const char* kTurnsFile = "CorvanTermTurni.fdb";
inline constexpr std::size_t kMaxTurnKeyLength = 1000;

// Where the turns of one company database are taken.
struct TurnPlace {
  std::string connection;           // empty: turns stay within the process
  std::vector<std::string> params;  // the company database's, "name=value" lines
  std::string reason;               // why there is no turns database (never holds a password)
  std::string company;              // the company database's connection string, for the log
  bool shared = false;              // "TurniCondivisi": other service processes share the databases

  bool ProcessOnly() const { return connection.empty(); }

  // `databaseTurni` is the setting (empty when not given).
  static TurnPlace For(const Database& ditta, std::string_view databaseTurni);
};

// Attaches to the turns database of `luogo` (which must name one), making the
// database and its table of turns when missing, for other tables of the
// service kept there. Throws DbError.
std::unique_ptr<Database> OpenTurnsDatabase(const TurnPlace& luogo);

class TurnDatabase {
 public:
  // Holds nothing.
  TurnDatabase();
  ~TurnDatabase();
  TurnDatabase(TurnDatabase&&) noexcept;
  TurnDatabase& operator=(TurnDatabase&&) noexcept;
  TurnDatabase(const TurnDatabase&) = delete;
  TurnDatabase& operator=(const TurnDatabase&) = delete;

  // Takes the turn of `chiave` at `luogo` (which must name a database),
  // waiting at most `attesaSecondi` (1..32767) for another holder; the result
  // is empty when that time ran out. Throws DbError when the turns database
  // cannot be reached, made or used (above), or the key is empty or too long.
  static TurnDatabase Take(const TurnPlace& luogo, const std::string& chiave, int attesaSecondi);

  explicit operator bool() const { return tr_ != nullptr; }
  // The attachment the turn is held on, while held (nullptr otherwise), for
  // other work of the holder in the turns database, in transactions of its own.
  Database* Db() const { return tr_ ? db_.get() : nullptr; }
  // The turn's own transaction, while held (nullptr otherwise), for work of
  // the holder in the turns database that is to commit when the turn ends:
  // the release commits it with the key's row removed, in one commit, or
  // rolls it back with the turn.
  Transaction* Transazione() const { return tr_.get(); }
  // Ends the turn now (removes the key's row and commits, or rolls back when
  // that fails), then lets the attachment go. Never throws.
  void Release() noexcept { Concludi(); }
  // The same, telling whether the turn's transaction committed (false: rolled
  // back, or no turn was held).
  bool Concludi() noexcept;

 private:
  // Declared in this order so the transaction ends before its attachment.
  std::unique_ptr<Database> db_;
  std::unique_ptr<Transaction> tr_;
  std::string key_;
};

}  // namespace corvan
