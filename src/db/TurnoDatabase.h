#pragma once
// Turns that hold across service processes and machines, through the Firebird
// server they all reach: a small database of the service's own (never a table
// of the management system's databases) with one table of keys, TURNI. A
// process holds the turn of a key while one transaction of its own has that
// key's row updated and not yet ended; another process that updates the row
// waits for it, with the lock time-out. Releasing rolls the transaction back,
// so the row never changes; the server frees the turn of a process that dies
// (its attachment ends).
//
// Where: the setting "DatabaseTurni" (a connection string) when given,
// otherwise the file "CorvanTermTurni.fdb" in the folder of the company
// database, on the same server, with the company database's credentials. A
// company database named by an alias has no folder: then there is no turns
// database until the setting is given, and turns stay within the process.
//
// The database and its table are made on first use, by whichever process or
// thread comes first; the others attach to what it made.
//
// Each held turn has an attachment of its own (a waiting statement holds its
// attachment, and a release must never queue behind another key's wait).
//
// Thread-safe to call from any number of threads; a TurnoDatabase object is
// used by one thread. Keys are at most kLunghezzaMassimaChiave bytes.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvan {

class Database;
class Transaction;

inline constexpr const char* kFileTurni = "CorvanTermTurni.fdb";
inline constexpr std::size_t kLunghezzaMassimaChiave = 1000;

// Where the turns of one company database are taken.
struct LuogoTurni {
  std::string connessione;          // empty: turns stay within the process
  std::vector<std::string> params;  // the company database's, "name=value" lines
  std::string motivo;               // why there is no turns database (never holds a password)
  std::string ditta;                // the company database's connection string, for the log

  bool SoloNelProcesso() const { return connessione.empty(); }

  // `databaseTurni` is the setting (empty when not given).
  static LuogoTurni Per(const Database& ditta, std::string_view databaseTurni);
};

// Attaches to the turns database of `luogo` (which must name one), making the
// database and its table of turns when missing, for other tables of the
// service kept there. Throws DbError.
std::unique_ptr<Database> ApriDatabaseTurni(const LuogoTurni& luogo);

class TurnoDatabase {
 public:
  // Holds nothing.
  TurnoDatabase();
  ~TurnoDatabase();
  TurnoDatabase(TurnoDatabase&&) noexcept;
  TurnoDatabase& operator=(TurnoDatabase&&) noexcept;
  TurnoDatabase(const TurnoDatabase&) = delete;
  TurnoDatabase& operator=(const TurnoDatabase&) = delete;

  // Takes the turn of `chiave` at `luogo` (which must name a database),
  // waiting at most `attesaSecondi` (1..32767) for another holder; the result
  // is empty when that time ran out. Throws DbError when the turns database
  // cannot be reached or made, or the key is empty or too long.
  static TurnoDatabase Prendi(const LuogoTurni& luogo, const std::string& chiave, int attesaSecondi);

  explicit operator bool() const { return tr_ != nullptr; }
  // The attachment the turn is held on, while held (nullptr otherwise), for
  // other work of the holder in the turns database, in transactions of its own.
  Database* Db() const { return tr_ ? db_.get() : nullptr; }
  // Ends the turn now (rolls back, then lets the attachment go). Never throws.
  void Release() noexcept;

 private:
  // Declared in this order so the transaction ends before its attachment.
  std::unique_ptr<Database> db_;
  std::unique_ptr<Transaction> tr_;
};

}  // namespace corvan
