#pragma once
// One SQL statement with named parameters (":NAME"), prepared once and executed
// again and again with new values. The usual cycle, as the warehouse operations
// use it: set the parameters, Execute(), read the row (or Fetch() through a
// cursor), and next time set new values and Execute() again; the statement is
// prepared on its first execution (or by Prepare()) and never again unless its
// text changes.
//
// Parameters are set by name, letter case ignored, and keep their value until
// set again; a name that occurs several times in the text gets the value in
// every place. A value of another type than the parameter's is converted by
// Firebird the way a CAST would (an integer or a double into a NUMERIC, a text
// into a number, ...). Text is UTF-8; for a parameter of a column in character
// set NONE it is sent in Windows-1252, characters outside that code page
// becoming "?". A text into a BLOB parameter is written as a blob.
//
// Columns are read by name (the alias; letter case ignored, the first of equal
// names wins) or by index. A NULL reads as 0, an empty text, the zero date.
// Text of character set NONE (blobs included) is read as Windows-1252 and comes
// back as UTF-8; OCTETS and binary blobs come back as raw bytes.
//
// Prepared forms are kept with the attachment: a Statement gives its handle
// back to the database's StatementCache (cursor closed) when it is destroyed
// or given another text, and the next Statement of the same text on that
// attachment, in this request or a later one, takes it instead of preparing.
// A kept handle that fails because its tables changed since it was prepared
// (altered or re-created from another attachment) is prepared anew and the
// execution runs once more. A DDL statement frees the kept ones of its
// attachment before it runs (they hold what it may change).
//
// Lifetime: the Database and the Transaction must outlive the Statement (or the
// statement must be pointed at another transaction first). The transaction must
// be active when the statement prepares or executes. Committing or rolling back
// the transaction (without retaining) ends an open cursor: call Close() or
// Execute() again before reading on.
//
// Not thread-safe: one request's thread uses it at a time.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/Date.h"
#include "db/DateTime.h"
#include "db/TimeOfDay.h"

namespace corvan {

class Database;
class Transaction;

class Statement {
 public:
  Statement(Database& db, Transaction& transaction, std::string_view sql = {});
  ~Statement();

  Statement(Statement&&) noexcept;
  Statement& operator=(Statement&&) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Replaces the text; the statement is closed, unprepared and its parameter
  // values forgotten.
  void SetSql(std::string_view sql);
  const std::string& Sql() const;

  Transaction& GetTransaction() const;
  // Runs later executions in another transaction of the same database. Closes an
  // open cursor; the prepared form is kept.
  void SetTransaction(Transaction& transaction);

  // Prepares now rather than on first execution; a no-op when prepared.
  // Throws DbError with Firebird's text for bad SQL.
  void Prepare();
  bool Prepared() const;
  // How many statements the process has prepared on the server (kept ones
  // taken again are not counted).
  static std::uint64_t PreparesSoFar() noexcept;

  // Parameter names in order of first appearance, upper-cased.
  std::vector<std::string> ParamNames() const;
  bool HasParam(std::string_view name) const;

  // Each setter throws DbError naming the parameter when the text has none of
  // that name. Conversion failures surface at Execute() with Firebird's text.
  void SetString(std::string_view name, std::string_view value);
  void SetInt32(std::string_view name, std::int32_t value);
  void SetInt64(std::string_view name, std::int64_t value);
  void SetDouble(std::string_view name, double value);
  // The zero date is sent as NULL ("no date").
  void SetDate(std::string_view name, const Date& value);
  // A zero date is sent as NULL.
  void SetDateTime(std::string_view name, const DateTime& value);
  void SetTime(std::string_view name, const TimeOfDay& value);
  void SetBool(std::string_view name, bool value);
  void SetNull(std::string_view name);
  // An empty text is sent as NULL, any other as SetString sends it.
  void SetStringOrNull(std::string_view name, std::string_view value);
  // Every parameter back to NULL.
  void ClearParams();

  // Prepares if needed and runs the statement with the current values, closing
  // an open cursor first. A SELECT opens its cursor and moves to the first row
  // (Eof() tells whether there was one); a statement that returns values
  // (RETURNING, EXECUTE PROCEDURE) makes them the current row.
  void Execute();
  // Like Execute() for a SELECT of which only the first row is read: the row
  // comes back with the execution itself (one exchange with a server instead
  // of two) when at most one row matches; when more match, the cursor is
  // opened and its first row read as Execute() does. The cursor, if any, is
  // closed by Close() or the next execution; Fetch() may go on only after the
  // second way, so callers read the current row alone.
  void ExecuteFirstRow();
  // Like Execute() for a SELECT, but stays before the first row.
  void Open();
  // Moves to the next row of the open cursor; false (and Eof()) at the end.
  bool Fetch();
  // Closes the cursor, if open. Never throws.
  void Close();
  bool IsOpen() const;
  // True when there is no current row.
  bool Eof() const;
  // Rows inserted, updated or deleted by the last execution.
  std::uint64_t RowsAffected() const;

  // Result columns (prepares if needed).
  int ColumnCount();
  std::string ColumnName(int index);
  // The index of a column by name; throws DbError naming it when missing.
  int ColumnIndex(std::string_view name);
  bool HasColumn(std::string_view name);

  // Reads of the current row; each throws DbError when there is none, the
  // column is missing, or the value does not convert.
  bool IsNull(std::string_view column) { return IsNull(ColumnIndex(column)); }
  std::string AsString(std::string_view column) { return AsString(ColumnIndex(column)); }
  // AsString without trailing blanks (CHAR columns come padded).
  std::string AsTrimmed(std::string_view column) { return AsTrimmed(ColumnIndex(column)); }
  std::int32_t AsInteger(std::string_view column) { return AsInteger(ColumnIndex(column)); }
  std::int64_t AsInt64(std::string_view column) { return AsInt64(ColumnIndex(column)); }
  double AsDouble(std::string_view column) { return AsDouble(ColumnIndex(column)); }
  Date AsDate(std::string_view column) { return AsDate(ColumnIndex(column)); }
  DateTime AsDateTime(std::string_view column) { return AsDateTime(ColumnIndex(column)); }
  TimeOfDay AsTime(std::string_view column) { return AsTime(ColumnIndex(column)); }
  bool AsBool(std::string_view column) { return AsBool(ColumnIndex(column)); }

  bool IsNull(int index);
  std::string AsString(int index);
  std::string AsTrimmed(int index);
  std::int32_t AsInteger(int index);
  std::int64_t AsInt64(int index);
  double AsDouble(int index);
  Date AsDate(int index);
  DateTime AsDateTime(int index);
  TimeOfDay AsTime(int index);
  bool AsBool(int index);

 private:
  struct Impl;
  // The state; throws DbError on a moved-from statement.
  Impl& I() const;
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvan
