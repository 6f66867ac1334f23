#include "db/Statement.h"

#include <iostream>
#include <map>

#include "db/CaseInsensitiveLess.h"
#include "db/Database.h"
#include "db/DbError.h"
#include "db/FbClient.h"
#include "db/InputMessage.h"
#include "db/NamedSql.h"
#include "db/OutputMessage.h"
#include "db/Transaction.h"

namespace corvan {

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
  Firebird::IResultSet* cursor = nullptr;
  bool isSelect = false;
  bool hasRow = false;
  std::uint64_t affected = 0;

  ~Impl() {
    CloseCursor();
    FreeHandle();
  }

  void CloseCursor() noexcept {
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

  void FreeHandle() noexcept {
    if (!handle) return;
    try {
      handle->free(fb::Status());
    } catch (const Firebird::FbException&) {
      // The attachment is gone; nothing remains on the server to free.
      handle->release();
    }
    handle = nullptr;
    preparedOn = 0;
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
    if (!a) throw DbError("Database not attached");
    return a;
  }

  void Prepare() {
    Firebird::IAttachment* attachment = Attachment();
    // A statement prepared on an earlier attachment of the database is stale.
    if (handle && preparedOn == db->AttachmentSerial()) return;
    CloseCursor();
    FreeHandle();
    Firebird::ITransaction* t = ActiveTransaction();
    fb::Call([&] {
      auto* status = fb::Status();
      handle = attachment->prepare(status, t, 0, parsed.positional.c_str(),
                                   static_cast<unsigned>(db->SqlDialect()),
                                   Firebird::IStatement::PREPARE_PREFETCH_METADATA);
      preparedOn = db->AttachmentSerial();
      unsigned type = handle->getType(status);
      isSelect = type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd;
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
      input.Bind(in, parsed.names);
      output.Bind(out);
    });
  }

  const std::vector<size_t>& Positions(std::string_view name) const {
    auto it = positions.find(name);
    if (it == positions.end()) throw DbError("Parameter \"" + std::string(name) + "\" not found");
    return it->second;
  }

  void Set(std::string_view name, InputMessage::Value value) {
    const auto& at = Positions(name);
    for (size_t i = 0; i + 1 < at.size(); ++i) input.Set(at[i], value);
    input.Set(at.back(), std::move(value));
  }

  int CheckedColumn(int index) {
    Prepare();
    if (index < 0 || index >= output.Count())
      throw DbError("Column index " + std::to_string(index) + " out of range");
    return index;
  }

  int RowColumn(int index) {
    CheckedColumn(index);
    if (!hasRow) throw DbError("No current row");
    return index;
  }
};

Statement::Statement(Database& db, Transaction& transaction, std::string_view sql)
    : impl_(std::make_unique<Impl>()) {
  impl_->db = &db;
  impl_->transaction = &transaction;
  SetSql(sql);
}

Statement::~Statement() = default;
Statement::Statement(Statement&&) noexcept = default;
Statement& Statement::operator=(Statement&&) noexcept = default;

void Statement::SetSql(std::string_view sql) {
  impl_->CloseCursor();
  impl_->FreeHandle();
  impl_->sql = std::string(sql);
  impl_->parsed = NamedSql::Parse(sql);
  impl_->positions.clear();
  impl_->paramOrder.clear();
  for (size_t i = 0; i < impl_->parsed.names.size(); ++i) {
    auto& at = impl_->positions[impl_->parsed.names[i]];
    if (at.empty()) impl_->paramOrder.push_back(impl_->parsed.names[i]);
    at.push_back(i);
  }
  impl_->input = InputMessage(impl_->parsed.names.size());
  impl_->affected = 0;
}

const std::string& Statement::Sql() const { return impl_->sql; }

Transaction& Statement::GetTransaction() const { return *impl_->transaction; }

void Statement::SetTransaction(Transaction& transaction) {
  impl_->CloseCursor();
  impl_->transaction = &transaction;
}

void Statement::Prepare() { impl_->Prepare(); }

bool Statement::Prepared() const {
  return impl_->handle && impl_->db->Connected() && impl_->preparedOn == impl_->db->AttachmentSerial();
}

std::vector<std::string> Statement::ParamNames() const { return impl_->paramOrder; }

bool Statement::HasParam(std::string_view name) const { return impl_->positions.count(name) != 0; }

void Statement::SetString(std::string_view name, std::string_view value) { impl_->Set(name, std::string(value)); }
void Statement::SetInt32(std::string_view name, std::int32_t value) { impl_->Set(name, value); }
void Statement::SetInt64(std::string_view name, std::int64_t value) { impl_->Set(name, value); }
void Statement::SetDouble(std::string_view name, double value) { impl_->Set(name, value); }
void Statement::SetDate(std::string_view name, const Date& value) {
  if (value.IsZero())
    impl_->Set(name, std::monostate{});
  else
    impl_->Set(name, value);
}
void Statement::SetDateTime(std::string_view name, const DateTime& value) {
  if (value.IsZero())
    impl_->Set(name, std::monostate{});
  else
    impl_->Set(name, value);
}
void Statement::SetTime(std::string_view name, const TimeOfDay& value) { impl_->Set(name, value); }
void Statement::SetBool(std::string_view name, bool value) { impl_->Set(name, value); }
void Statement::SetNull(std::string_view name) { impl_->Set(name, std::monostate{}); }
void Statement::ClearParams() { impl_->input.ClearValues(); }

void Statement::Open() {
  Impl& s = *impl_;
  s.Prepare();
  s.CloseCursor();
  if (!s.isSelect) throw DbError("The statement returns no cursor");
  Firebird::ITransaction* t = s.ActiveTransaction();
  s.input.Build(s.Attachment(), t);
  bool hasInput = s.input.Count() > 0;
  s.cursor = fb::Call([&] {
    return s.handle->openCursor(fb::Status(), t, hasInput ? s.input.Metadata() : nullptr,
                                hasInput ? s.input.Buffer() : nullptr, s.output.Metadata(), 0);
  });
  s.affected = 0;
}

bool Statement::Fetch() {
  Impl& s = *impl_;
  if (!s.cursor) throw DbError("Cursor not open");
  int result = fb::Call([&] { return s.cursor->fetchNext(fb::Status(), s.output.Buffer()); });
  s.output.NewRow();
  s.hasRow = result == Firebird::IStatus::RESULT_OK;
  return s.hasRow;
}

void Statement::Execute() {
  Impl& s = *impl_;
  s.Prepare();
  if (s.isSelect) {
    Open();
    Fetch();
    return;
  }
  s.CloseCursor();
  Firebird::ITransaction* t = s.ActiveTransaction();
  s.input.Build(s.Attachment(), t);
  bool hasInput = s.input.Count() > 0;
  bool hasOutput = s.output.Count() > 0;
  fb::Call([&] {
    auto* status = fb::Status();
    s.handle->execute(status, t, hasInput ? s.input.Metadata() : nullptr, hasInput ? s.input.Buffer() : nullptr,
                      hasOutput ? s.output.Metadata() : nullptr, hasOutput ? s.output.Buffer() : nullptr);
    s.affected = s.handle->getAffectedRecords(status);
  });
  s.output.NewRow();
  s.hasRow = hasOutput;
}

void Statement::Close() { impl_->CloseCursor(); }

bool Statement::IsOpen() const { return impl_->cursor != nullptr; }

bool Statement::Eof() const { return !impl_->hasRow; }

std::uint64_t Statement::RowsAffected() const { return impl_->affected; }

int Statement::ColumnCount() {
  impl_->Prepare();
  return impl_->output.Count();
}

std::string Statement::ColumnName(int index) { return impl_->output.Name(impl_->CheckedColumn(index)); }

int Statement::ColumnIndex(std::string_view name) {
  impl_->Prepare();
  int index = impl_->output.Find(name);
  if (index < 0) throw DbError("Column \"" + std::string(name) + "\" not found");
  return index;
}

bool Statement::HasColumn(std::string_view name) {
  impl_->Prepare();
  return impl_->output.Find(name) >= 0;
}

bool Statement::IsNull(int index) { return impl_->output.IsNull(impl_->RowColumn(index)); }

std::string Statement::AsString(int index) {
  Impl& s = *impl_;
  return s.output.AsString(s.RowColumn(index), s.db->Attachment(), s.transaction->Handle());
}

std::string Statement::AsTrimmed(int index) {
  std::string text = AsString(index);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::int32_t Statement::AsInteger(int index) {
  std::int64_t value = AsInt64(index);
  if (value < INT32_MIN || value > INT32_MAX)
    throw DbError("Column " + impl_->output.Name(index) + " does not fit a 32-bit integer");
  return static_cast<std::int32_t>(value);
}

std::int64_t Statement::AsInt64(int index) {
  Impl& s = *impl_;
  return s.output.AsInt64(s.RowColumn(index), s.db->Attachment(), s.transaction->Handle());
}

double Statement::AsDouble(int index) {
  Impl& s = *impl_;
  return s.output.AsDouble(s.RowColumn(index), s.db->Attachment(), s.transaction->Handle());
}

Date Statement::AsDate(int index) {
  Impl& s = *impl_;
  return s.output.AsDate(s.RowColumn(index), s.db->Attachment(), s.transaction->Handle());
}

DateTime Statement::AsDateTime(int index) { return impl_->output.AsDateTime(impl_->RowColumn(index)); }

TimeOfDay Statement::AsTime(int index) { return impl_->output.AsTime(impl_->RowColumn(index)); }

bool Statement::AsBool(int index) {
  Impl& s = *impl_;
  return s.output.AsBool(s.RowColumn(index), s.db->Attachment(), s.transaction->Handle());
}

}  // namespace corvan
