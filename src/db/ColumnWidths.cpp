#include "db/ColumnWidths.h"

#include "db/Database.h"
#include "db/DbSql.h"
#include "db/Statement.h"
#include "db/Transaction.h"
#include "db/Tpb.h"

namespace corvan {
namespace {

// One width through a statement of db_sql::kColumnWidth, in one exchange.
std::optional<int> Leggi(Statement& st, std::string_view table, std::string_view column) {
  st.SetString("TABELLA", table);
  st.SetString("COLONNA", column);
  st.ExecuteFirstRow();
  std::optional<int> width;
  if (!st.Eof() && !st.IsNull("LARGHEZZA")) width = st.AsInteger("LARGHEZZA");
  st.Close();
  return width;
}

}  // namespace

std::optional<int> ReadColumnWidth(Database& db, std::string_view table, std::string_view column) {
  Transaction tr(db, TpbSet{Tpb::read, Tpb::read_committed, Tpb::rec_version});
  tr.Start();
  std::optional<int> width;
  {
    Statement st(db, tr, db_sql::kColumnWidth);
    width = Leggi(st, table, column);
  }
  tr.Commit();
  return width;
}

ColumnWidths::ColumnWidths(Database& db, Transaction* caller) : db_(db), chiamante_(caller) {}

// The statement goes before its transaction, which has only read.
ColumnWidths::~ColumnWidths() {
  lettura_.reset();
  if (transazione_ && transazione_->InTransaction()) {
    try {
      transazione_->Commit();
    } catch (...) {
      // It read and wrote nothing: ending it any other way changes nothing.
    }
  }
}

Transaction& ColumnWidths::Lettura() {
  if (chiamante_ && chiamante_->InTransaction()) return *chiamante_;
  if (!transazione_) {
    transazione_ = std::make_unique<Transaction>(db_, TpbSet{Tpb::read, Tpb::read_committed, Tpb::rec_version});
    transazione_->Start();
  }
  return *transazione_;
}

// One transaction and one prepared statement for all the widths the object
// reads, each in one exchange with a server: a caller mostly wants two or
// three columns, and a transaction and a statement for each cost more than
// the reads.
int ColumnWidths::Width(std::string_view table, std::string_view column, int fallback) {
  std::string key = std::string(table) + "." + std::string(column);
  auto found = read_.find(key);
  if (found == read_.end()) {
    Transaction& transazione = Lettura();
    if (!lettura_) {
      lettura_ = std::make_unique<Statement>(db_, transazione, db_sql::kColumnWidth);
    } else if (&lettura_->GetTransaction() != &transazione) {
      lettura_->SetTransaction(transazione);
    }
    found = read_.emplace(std::move(key), Leggi(*lettura_, table, column)).first;
  }
  return found->second.value_or(fallback);
}

}  // namespace corvan
