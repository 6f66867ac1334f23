#pragma once
// The declared width of text columns, read from the database's own metadata.
// The management system's databases are not all alike: a site may have widened
// an article code or an extension. Code that must refuse a value longer than a
// column (a barcode that cannot match, a parameter the database would refuse)
// asks the database instead of assuming the widths of our demo schema.
//
// Widths are in characters (RDB$CHARACTER_LENGTH), the unit a text parameter
// is measured in after conversion. ReadColumnWidth reads in a read-only,
// read-committed transaction of its own.
//
// ColumnWidths reads in the caller's transaction when it is given one and that
// is active at the read (it only reads there), otherwise in one read-only
// transaction of its own, kept until it goes; it remembers what it read for
// the attachment it was made for, and must not outlive that Database nor the
// caller's Transaction. One thread at a time.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvan {

class Database;
class Statement;
class Transaction;

// The width in characters of TABLE.COLUMN (names as stored, upper case for
// unquoted identifiers); nullopt when the column does not exist or is not a
// text column. Throws DbError when the database cannot be read.
std::optional<int> ReadColumnWidth(Database& db, std::string_view table, std::string_view column);

class ColumnWidths {
 public:
  // `caller`: a transaction of `db` to read in while it is active; a read
  // there saves the start and end of a transaction of its own.
  explicit ColumnWidths(Database& db, Transaction* caller = nullptr);
  ~ColumnWidths();
  ColumnWidths(const ColumnWidths&) = delete;
  ColumnWidths& operator=(const ColumnWidths&) = delete;

  // The width of TABLE.COLUMN, read once; `fallback` when the database does
  // not know the column as a text column.
  int Width(std::string_view table, std::string_view column, int fallback);

 private:
  Transaction& Lettura();

  Database& db_;
  Transaction* chiamante_;
  std::unique_ptr<Transaction> transazione_;  // from the first read without the caller's
  std::unique_ptr<Statement> lettura_;
  std::map<std::string, std::optional<int>, std::less<>> read_;  // "TABLE.COLUMN" -> width
};

}  // namespace corvan
