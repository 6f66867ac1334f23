#include "db/ColumnWidths.h"

#include "db/Database.h"
#include "db/Statement.h"
#include "db/Transaction.h"
#include "db/Tpb.h"

namespace corvan {
namespace {

// Text types only (14 CHAR, 37 VARCHAR): a width means nothing for the others.
constexpr const char* kSqlLarghezza = R"(SELECT F.RDB$CHARACTER_LENGTH AS LARGHEZZA
FROM RDB$RELATION_FIELDS RF
  INNER JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME=RF.RDB$FIELD_SOURCE
WHERE RF.RDB$RELATION_NAME=:TABELLA
  AND RF.RDB$FIELD_NAME=:COLONNA
  AND F.RDB$FIELD_TYPE IN (14, 37))";

// Every text column of a table at once.
constexpr const char* kSqlLarghezzeTabella = R"(SELECT RF.RDB$FIELD_NAME AS COLONNA, F.RDB$CHARACTER_LENGTH AS LARGHEZZA
FROM RDB$RELATION_FIELDS RF
  INNER JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME=RF.RDB$FIELD_SOURCE
WHERE RF.RDB$RELATION_NAME=:TABELLA
  AND F.RDB$FIELD_TYPE IN (14, 37))";

std::string Chiave(std::string_view table, std::string_view column) {
  return std::string(table) + "." + std::string(column);
}

}  // namespace

std::optional<int> ReadColumnWidth(Database& db, std::string_view table, std::string_view column) {
  Transaction tr(db, TpbSet{Tpb::read, Tpb::read_committed, Tpb::rec_version});
  tr.Start();
  Statement st(db, tr, kSqlLarghezza);
  st.SetString("TABELLA", table);
  st.SetString("COLONNA", column);
  st.Execute();
  std::optional<int> width;
  if (!st.Eof() && !st.IsNull("LARGHEZZA")) width = st.AsInteger("LARGHEZZA");
  st.Close();
  tr.Commit();
  return width;
}

// The first width asked of a table reads all its text columns in one query:
// callers mostly want two or three columns of one table, and each query costs
// a transaction and several exchanges with the server.
int ColumnWidths::Width(std::string_view table, std::string_view column, int fallback) {
  if (tables_.find(table) == tables_.end()) {
    Transaction tr(db_, TpbSet{Tpb::read, Tpb::read_committed, Tpb::rec_version});
    tr.Start();
    Statement st(db_, tr, kSqlLarghezzeTabella);
    st.SetString("TABELLA", table);
    for (st.Open(); st.Fetch();)
      if (!st.IsNull("LARGHEZZA")) read_.emplace(Chiave(table, st.AsTrimmed("COLONNA")), st.AsInteger("LARGHEZZA"));
    st.Close();
    tr.Commit();
    tables_.emplace(table);
  }
  auto found = read_.find(Chiave(table, column));
  return found == read_.end() ? fallback : found->second;
}

}  // namespace corvan
