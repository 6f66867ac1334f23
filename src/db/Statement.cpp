/*
 * Runs SQL with named parameters on Firebird. The text is parsed into a positional form, a handle
 * for it is taken from the attachment's kept statements or prepared on the server, the values are
 * laid out in the input message, and rows come back through the output message. All state sits in
 * Impl, which the public methods reach through I(). A handle is good only for the attachment whose
 * serial was recorded with it, so executions and column look-ups go through Prepare() first.
 * Executions and a cursor's first fetch run inside WithFreshOnStale, which replaces an outdated
 * kept handle once.
 */
#include "db/Statement.h"

#include <atomic>
#include <map>

#include "base/CaseInsensitive.h"
#include "db/Database.h"
#include "db/DbError.h"
#include "db/FbClient.h"
#include "db/InputMessage.h"
#include "db/NamedSql.h"
#include "db/OutputMessage.h"
#include "db/pool/StatementCache.h"
#include "db/Transaction.h"

namespace corvan {

namespace {

// Relaxed order is enough: the number is only a count, and no other data is published through it.
std::atomic<std::uint64_t> gPrepares{0};

// Errors of a statement prepared before its tables changed (another
// attachment altered, dropped or re-created them): prepared again, it may
// well run. A text column made longer still has its old length in the
// prepared form, so a longer value reads as a truncation.
bool IsStaleMetadata(const DbError& e) {
  // isc_string_truncation also comes from a value that is really too long. The one repeat then
  // fails the same way, and that second error reaches the caller.
  for (std::intptr_t code : {isc_no_meta_update, isc_relnotdef, isc_fldnotdef, isc_dsql_relation_err,
                             isc_dsql_field_err, isc_bad_req_handle, isc_bad_stmt_handle, isc_unprepared_stmt,
                             isc_req_wrong_db, isc_string_truncation})
    if (e.HasCode(code)) return true;
  return false;
}

}  // namespace

// The handle, its serial, the cursor and the bindings of both messages belong together: Describe
// sets up a handle with its bindings, FreeHandle takes all of it down.
struct Statement::Impl {
  Database* db;
  Transaction* transaction;
  std::string sql;
  NamedSql parsed;
  std::vector<std::string> paramOrder;  // names by first appearance
  std::map<std::string, std::vector<size_t>, CaseInsensitiveLess> positions;
  InputMessage input;
  OutputMessage output;
  Firebird::IStatement* handle = nullptr;
  std::uint64_t preparedOn = 0;  // serial of the attachment `handle` belongs to
  StatementCache::Clock::time_point preparedAt{};
  bool fromCache = false;  // `handle` was prepared before this statement took it
  Firebird::IResultSet* cursor = nullptr;
  bool fetched = false;  // a row was asked of `cursor`
  bool isSelect = false;
  bool isDdl = false;
  bool hasRow = false;
  std::uint64_t affected = 0;

  // Destroying a statement is what normally hands its handle on: FreeHandle runs with its default
  // `keep`, while `db` must still be alive.
  ~Impl() {
    CloseCursor();
    FreeHandle();
  }

  void CloseCursor() noexcept {
    // Cleared even without a cursor, because a row from RETURNING or from ExecuteFirstRow has none
    // and must stop being current too.
    hasRow = false;
    if (!cursor) return;
    try {
      cursor->close(fb::Status());  // releases the interface when it succeeds
    } catch (const Firebird::FbException&) {
      // The transaction already ended the cursor on the server.
      cursor->release();
    }
    cursor = nullptr;
  }

  // Gives the handle back to its attachment's kept statements (`keep`, while
  // that attachment is still this statement's database's) or frees it.
  void FreeHandle(bool keep = true) noexcept {
    if (!handle) return;
    // The cursor runs on this handle, so it must be closed before another statement can take the
    // handle.
    CloseCursor();
    StatementCache* cache = db->Statements();
    // A non-null attachment is not enough, since the database may have reconnected. A handle
    // prepared on serial 3 while the database is now at 4 is freed, not kept.
    if (keep && cache && db->Attachment() && preparedOn == db->AttachmentSerial()) {
      cache->Give(parsed.positional, handle, preparedAt);
    } else {
      StatementCache::Free(handle);
    }
    handle = nullptr;
    preparedOn = 0;
    fromCache = false;
    // The retry in WithFreshOnStale passes through here and then builds the input again, so it
    // relies on Unbind dropping the layout but not the parameter values.
    input.Unbind();
    output.Unbind();
  }

  Firebird::ITransaction* ActiveTransaction() const {
    Firebird::ITransaction* t = transaction->Handle();
    if (!t) throw DbError("Transaction not active");
    return t;
  }

  Firebird::IAttachment* Attachment() const {
    Firebird::IAttachment* a = db->Attachment();
    if (!a) throw DbError(db->NotAttachedText());
    return a;
  }

  // A kept handle can be taken without an active transaction; only the fresh prepare asks for one.
  void Prepare() {
    Firebird::IAttachment* attachment = Attachment();
    // A statement prepared on an earlier attachment of the database is stale.
    if (handle && preparedOn == db->AttachmentSerial()) return;
    // Called on its own because FreeHandle returns at once when there is no handle.
    CloseCursor();
    FreeHandle(false);
    if (StatementCache* cache = db->Statements()) {
      const StatementCache::Kept kept = cache->Take(parsed.positional);
      if (kept.handle) {
        // When Describe throws, its Undo has already dropped the handle, so control falls through
        // to the fresh prepare as if nothing had been kept.
        try {
          Describe(kept.handle);
          // The original time is carried along, so a handle passed from statement to statement
          // keeps the age of its server prepare.
          preparedAt = kept.prepared;
          fromCache = true;
          return;
        } catch (const DbError&) {
          // Its description failed: prepared anew below.
          FreeHandle(false);
        }
      }
    }
    PrepareFresh(attachment);
  }

  // Prepares on the server, never from the kept ones.
  void PrepareFresh(Firebird::IAttachment* attachment) {
    Firebird::ITransaction* t = ActiveTransaction();
    // Length 0 tells Firebird that the text ends at its null character. Prefetching brings the
    // type and both metadata along with the prepare, sparing Describe further exchanges.
    Firebird::IStatement* prepared = fb::Call([&] {
      return attachment->prepare(fb::Status(), t, 0, parsed.positional.c_str(),
                                 static_cast<unsigned>(db->SqlDialect()),
                                 Firebird::IStatement::PREPARE_PREFETCH_METADATA);
    });
    // Counted before Describe, so a prepare whose description then fails still counts: the server
    // did the work.
    gPrepares.fetch_add(1, std::memory_order_relaxed);
    Describe(prepared);
    preparedAt = StatementCache::Clock::now();
    fromCache = false;
  }

  // Takes `prepared` as this statement's handle: its type and messages.
  // Prepared only when every step worked: a failure leaves no handle behind.
  void Describe(Firebird::IStatement* prepared) {
    // Set before anything can fail, because Undo frees the handle through this field.
    handle = prepared;
    struct Undo {
      Impl* s;
      bool done = false;
      ~Undo() {
        if (!done) s->FreeHandle(false);
      }
    } undo{this};
    fb::Call([&] {
      auto* status = fb::Status();
      unsigned type = handle->getType(status);
      // SELECT ... FOR UPDATE has a type of its own but is read through a cursor as well, so both
      // count as a select.
      isSelect = type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd;
      isDdl = type == isc_info_sql_stmt_ddl;
      Firebird::IMessageMetadata* in = handle->getInputMetadata(status);
      Firebird::IMessageMetadata* out = handle->getOutputMetadata(status);
      struct Release {
        Firebird::IMessageMetadata* in;
        Firebird::IMessageMetadata* out;
        ~Release() {
          in->release();
          out->release();
        }
      } release{in, out};
      // The server knows parameters by position only; the parsed names go along in the same order.
      input.Bind(in, parsed.names);
      output.Bind(out);
    });
    preparedOn = db->AttachmentSerial();
    undo.done = true;
  }

  void OpenCursor(Firebird::ITransaction* t) {
    // Built for every opening, so the cursor sees the values set since the last one and the layout
    // of the present handle.
    input.Build(Attachment(), t);
    bool hasInput = input.Count() > 0;
    cursor = fb::Call([&] {
      return handle->openCursor(fb::Status(), t, hasInput ? input.Metadata() : nullptr,
                                hasInput ? input.Buffer() : nullptr, output.Metadata(), 0);
    });
    // Makes the next Fetch the first one of this cursor, the only one that may prepare anew.
    fetched = false;
  }

  // Runs `run` (an execution of the handle); when a kept handle fails because
  // its tables changed since it was prepared, prepares anew and runs once more.
  template <class F>
  void WithFreshOnStale(F&& run) {
    try {
      run();
    } catch (const DbError& e) {
      // A handle this statement prepared itself is not retried. The second run stands outside the
      // try, so there are at most two.
      if (!fromCache || !IsStaleMetadata(e)) throw;
      // This also closes the cursor and unbinds both messages, so `run` must look up handle,
      // cursor and buffers through the Impl each time and not hold copies from before.
      FreeHandle(false);
      PrepareFresh(Attachment());
      run();
    }
  }

  const std::vector<size_t>& Positions(std::string_view name) const {
    auto it = positions.find(name);
    if (it == positions.end()) throw DbError("Parameter \"" + std::string(name) + "\" not found");
    return it->second;
  }

  void Set(std::string_view name, InputMessage::Value value) {
    const auto& at = Positions(name);
    // Every place but the last gets a copy and the last takes the value itself: with places 0 and
    // 2, 0 is copied and 2 moved. The list is never empty, since SetSql adds an index as soon as
    // it creates an entry.
    for (size_t i = 0; i + 1 < at.size(); ++i) input.Set(at[i], value);
    input.Set(at.back(), std::move(value));
  }

  int CheckedColumn(int index) {
    // The columns are known only once a handle is described, so the range check has to come after
    // this.
    Prepare();
    if (index < 0 || index >= output.Count())
      throw DbError("Column index " + std::to_string(index) + " out of range");
    return index;
  }

  int RowColumn(int index) {
    // Must come before the row check: if the database has a new attachment, Prepare closes the
    // cursor and drops the row, and the read then fails instead of using a buffer of another
    // handle.
    CheckedColumn(index);
    if (!hasRow) throw DbError("No current row");
    return index;
  }
};

Statement::Statement(Database& db, Transaction& transaction, std::string_view sql)
    : impl_(std::make_unique<Impl>()) {
  I().db = &db;
  I().transaction = &transaction;
  SetSql(sql);
}

// Defined here, as the moves below are, because unique_ptr needs the complete Impl to destroy it.
Statement::~Statement() = default;

Statement::Impl& Statement::I() const {
  if (!impl_) throw DbError("Statement used after it was moved from");
  return *impl_;
}
Statement::Statement(Statement&&) noexcept = default;
Statement& Statement::operator=(Statement&&) noexcept = default;

void Statement::SetSql(std::string_view sql) {
  I().CloseCursor();
  // Must run before `parsed` is replaced: the handle is given back under parsed.positional and
  // would otherwise be kept under the new text.
  I().FreeHandle();
  I().sql = std::string(sql);
  I().parsed = NamedSql::Parse(sql);
  I().positions.clear();
  I().paramOrder.clear();
  // For parsed names A, B, A this gives positions A = {0, 2} and B = {1}, and paramOrder A, B. The
  // input message below then has three places, one per occurrence.
  for (size_t i = 0; i < I().parsed.names.size(); ++i) {
    auto& at = I().positions[I().parsed.names[i]];
    if (at.empty()) I().paramOrder.push_back(I().parsed.names[i]);
    at.push_back(i);
  }
  I().input = InputMessage(I().parsed.names.size());
  I().affected = 0;
}

const std::string& Statement::Sql() const { return I().sql; }

Transaction& Statement::GetTransaction() const { return *I().transaction; }

void Statement::SetTransaction(Transaction& transaction) {
  // An open cursor belongs to the transaction it was opened in; the handle does not, and stays.
  I().CloseCursor();
  I().transaction = &transaction;
}

void Statement::Prepare() { I().Prepare(); }

std::uint64_t Statement::PreparesSoFar() noexcept { return gPrepares.load(std::memory_order_relaxed); }

bool Statement::Prepared() const {
  // A handle left from an earlier attachment counts as not prepared, matching what Prepare() would
  // decide.
  return I().handle && I().db->Connected() && I().preparedOn == I().db->AttachmentSerial();
}

std::vector<std::string> Statement::ParamNames() const { return I().paramOrder; }

bool Statement::HasParam(std::string_view name) const { return I().positions.count(name) != 0; }

void Statement::SetString(std::string_view name, std::string_view value) { I().Set(name, std::string(value)); }
void Statement::SetInt32(std::string_view name, std::int32_t value) { I().Set(name, value); }
void Statement::SetInt64(std::string_view name, std::int64_t value) { I().Set(name, value); }
void Statement::SetDouble(std::string_view name, double value) { I().Set(name, value); }
void Statement::SetDate(std::string_view name, const Date& value) {
  if (value.IsZero())
    I().Set(name, std::monostate{});
  else
    I().Set(name, value);
}
void Statement::SetDateTime(std::string_view name, const DateTime& value) {
  if (value.IsZero())
    I().Set(name, std::monostate{});
  else
    I().Set(name, value);
}
// Unlike the dates, a time has no value that turns into NULL here; SetNull is the way to send
// none.
void Statement::SetTime(std::string_view name, const TimeOfDay& value) { I().Set(name, value); }
void Statement::SetBool(std::string_view name, bool value) { I().Set(name, value); }
void Statement::SetNull(std::string_view name) { I().Set(name, std::monostate{}); }
void Statement::SetStringOrNull(std::string_view name, std::string_view value) {
  if (value.empty())
    SetNull(name);
  else
    SetString(name, value);
}
void Statement::ClearParams() { I().input.ClearValues(); }

void Statement::Open() {
  Impl& s = I();
  s.Prepare();
  s.CloseCursor();
  // Known only after Prepare, since Describe reads the statement type from the handle.
  if (!s.isSelect) throw DbError("The statement returns no cursor");
  Firebird::ITransaction* t = s.ActiveTransaction();
  s.WithFreshOnStale([&] { s.OpenCursor(t); });
  s.affected = 0;
}

bool Statement::Fetch() {
  Impl& s = I();
  if (!s.cursor) throw DbError("Cursor not open");
  // Looks up cursor and buffer when called, so after a retry it reads from the new ones.
  auto next = [&] { return fb::Call([&] { return s.cursor->fetchNext(fb::Status(), s.output.Buffer()); }); };
  int result = 0;
  // Later rows are never retried: a reopened cursor starts from the beginning and would deliver
  // rows the caller has already had.
  if (s.fetched) {
    result = next();
  } else {
    // The first row shows whether a kept handle still fits its tables (a
    // column made longer fails its first row): then prepared anew and opened
    // again, once.
    s.fetched = true;
    Firebird::ITransaction* t = s.ActiveTransaction();
    s.WithFreshOnStale([&] {
      // On the first run the cursor is open. On the repeat FreeHandle has closed it, so it is
      // opened again, which resets `fetched` and is why the next line sets it once more.
      if (!s.cursor) s.OpenCursor(t);
      s.fetched = true;
      result = next();
    });
  }
  s.output.NewRow();
  // At the end of the rows only `hasRow` changes; the cursor stays open until Close() or the next
  // execution.
  s.hasRow = result == Firebird::IStatus::RESULT_OK;
  return s.hasRow;
}

void Statement::Execute() {
  Impl& s = I();
  s.Prepare();
  if (s.isSelect) {
    Open();
    Fetch();
    return;
  }
  s.CloseCursor();
  Firebird::ITransaction* t = s.ActiveTransaction();
  // The statements kept on this attachment hold its tables and indexes in
  // use, which a change of them on this very attachment would meet.
  if (s.isDdl && s.db->Statements()) s.db->Statements()->FreeAll();
  bool hasOutput = false;
  s.WithFreshOnStale([&] {
    s.input.Build(s.Attachment(), t);
    bool hasInput = s.input.Count() > 0;
    // Worked out inside the retry, because a statement prepared anew may describe other columns.
    hasOutput = s.output.Count() > 0;
    fb::Call([&] {
      auto* status = fb::Status();
      s.handle->execute(status, t, hasInput ? s.input.Metadata() : nullptr, hasInput ? s.input.Buffer() : nullptr,
                        hasOutput ? s.output.Metadata() : nullptr, hasOutput ? s.output.Buffer() : nullptr);
      s.affected = s.handle->getAffectedRecords(status);
    });
  });
  s.output.NewRow();
  // A plain UPDATE has no output columns, so it leaves no current row and Eof() is true.
  s.hasRow = hasOutput;
}

void Statement::ExecuteFirstRow() {
  Impl& s = I();
  s.Prepare();
  if (!s.isSelect) {
    Execute();
    return;
  }
  s.CloseCursor();
  Firebird::ITransaction* t = s.ActiveTransaction();
  try {
    s.WithFreshOnStale([&] {
      s.input.Build(s.Attachment(), t);
      const bool hasInput = s.input.Count() > 0;
      fb::Call([&] {
        // Executing a SELECT without a cursor asks for a single row. No row and more than one row
        // both come back as errors, which the handler below tells apart.
        s.handle->execute(fb::Status(), t, hasInput ? s.input.Metadata() : nullptr,
                          hasInput ? s.input.Buffer() : nullptr, s.output.Metadata(), s.output.Buffer());
      });
    });
  } catch (const DbError& e) {
    // No row: the engine answers with the end of the stream.
    if (e.Code() == isc_stream_eof) {
      s.output.NewRow();
      s.hasRow = false;
      s.affected = 0;
      return;
    }
    // More than one row: the cursor's first row, as Execute() gives it.
    if (!e.HasCode(isc_sing_select_err)) throw;
    // The query runs a second time here, now through a cursor; the handle is still prepared and is
    // used again.
    Execute();
    return;
  }
  s.output.NewRow();
  s.hasRow = true;
  s.affected = 0;
}

void Statement::Close() { I().CloseCursor(); }

// Not the same as having a row: after RETURNING, or a single row from ExecuteFirstRow, a row is
// current with no cursor open.
bool Statement::IsOpen() const { return I().cursor != nullptr; }

// Also true before the first execution, after Open() until a row is fetched, and after Close().
bool Statement::Eof() const { return !I().hasRow; }

std::uint64_t Statement::RowsAffected() const { return I().affected; }

int Statement::ColumnCount() {
  I().Prepare();
  return I().output.Count();
}

std::string Statement::ColumnName(int index) { return I().output.Name(I().CheckedColumn(index)); }

int Statement::ColumnIndex(std::string_view name) {
  I().Prepare();
  int index = I().output.Find(name);
  if (index < 0) throw DbError("Column \"" + std::string(name) + "\" not found");
  return index;
}

bool Statement::HasColumn(std::string_view name) {
  I().Prepare();
  return I().output.Find(name) >= 0;
}

bool Statement::IsNull(int index) { return I().output.IsNull(I().RowColumn(index)); }

std::string Statement::AsString(int index) {
  Impl& s = I();
  return s.output.AsString(s.RowColumn(index), s.db->Attachment(), s.transaction->Handle());
}

std::string Statement::AsTrimmed(int index) {
  std::string text = AsString(index);
  // For "ab  " the last non-blank is at 1, so erasing starts at 2. For a text of blanks only, npos
  // + 1 wraps to 0 and everything goes. Only spaces are cut, not tabs.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::int32_t Statement::AsInteger(int index) {
  std::int64_t value = AsInt64(index);
  // 2147483647 passes and 2147483648 throws, rather than wrapping to a negative number. AsInt64
  // has already checked the index, so the message can use it directly.
  if (value < INT32_MIN || value > INT32_MAX)
    throw DbError("Column " + I().output.Name(index) + " does not fit a 32-bit integer");
  return static_cast<std::int32_t>(value);
}

std::int64_t Statement::AsInt64(int index) {
  Impl& s = I();
  return s.output.AsInt64(s.RowColumn(index), s.db->Attachment(), s.transaction->Handle());
}

double Statement::AsDouble(int index) {
  Impl& s = I();
  return s.output.AsDouble(s.RowColumn(index), s.db->Attachment(), s.transaction->Handle());
}

Date Statement::AsDate(int index) {
  Impl& s = I();
  return s.output.AsDate(s.RowColumn(index), s.db->Attachment(), s.transaction->Handle());
}

// This and AsTime hand over no attachment or transaction, so unlike the other reads they cannot
// fetch a blob's text to convert.
DateTime Statement::AsDateTime(int index) { return I().output.AsDateTime(I().RowColumn(index)); }

TimeOfDay Statement::AsTime(int index) { return I().output.AsTime(I().RowColumn(index)); }

bool Statement::AsBool(int index) {
  Impl& s = I();
  return s.output.AsBool(s.RowColumn(index), s.db->Attachment(), s.transaction->Handle());
}

}  // namespace corvan
