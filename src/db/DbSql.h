#pragma once
// The statements of the Firebird wrapper itself, read from the system tables
// of any attached database (ColumnWidths). Fixed texts with named parameters.

namespace corvan::db_sql {

// Text types only (14 CHAR, 37 VARCHAR): a width means nothing for the others.
inline constexpr const char* kColumnWidth = R"(SELECT F.RDB$CHARACTER_LENGTH AS LARGHEZZA
FROM RDB$RELATION_FIELDS RF
  INNER JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME=RF.RDB$FIELD_SOURCE
WHERE RF.RDB$RELATION_NAME=:TABELLA
  AND RF.RDB$FIELD_NAME=:COLONNA
  AND F.RDB$FIELD_TYPE IN (14, 37))";

}  // namespace corvan::db_sql
