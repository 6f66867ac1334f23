#pragma once
// The statements of the management system's archive helpers: the TABX read
// (TTabXAccess), a generator's next value and a table's presence
// (Transazioni). Fixed texts with named parameters; the two texts built at run
// time are built from the fixed parts below and from safe parts only (column
// numbers, a generator name checked to be a plain identifier, an increment).

namespace corvan::archivio_sql {

// The TESTO of a name for a user (0 or null: the global row).
inline constexpr const char* kLetturaTabX = R"(SELECT
  TESTO
FROM
  TABX
WHERE
  NOME=:NOME
  AND
  COALESCE(UTENTE,0)=:UTENTE)";

// Several names in one exchange, built for the number of names:
// kLetturaMoltiTesta, then for each name i, on a line of its own and after a
// comma from the second on, kLetturaMoltiNome + i + kLetturaMoltiUtente + i +
// kLetturaMoltiAlias + i, then kLetturaMoltiCoda. Each column has
// kLetturaTabX's condition, with the name in :NOMEi and the user in :UTENTEi.
inline constexpr const char* kLetturaMoltiTesta = "SELECT";
inline constexpr const char* kLetturaMoltiNome = "(SELECT FIRST 1 TESTO FROM TABX WHERE NOME=:NOME";
inline constexpr const char* kLetturaMoltiUtente = " AND COALESCE(UTENTE,0)=:UTENTE";
inline constexpr const char* kLetturaMoltiAlias = ") AS T";
inline constexpr const char* kLetturaMoltiCoda = "\nFROM\n  RDB$DATABASE";

// The next value of a generator: kGeneratoreTesta + name + "," + increment +
// kGeneratoreCoda.
inline constexpr const char* kGeneratoreTesta = "SELECT\n  GEN_ID(";
inline constexpr const char* kGeneratoreCoda = ") AS VALORE\nFROM\n  RDB$DATABASE";

// A table of this name, if there is one.
inline constexpr const char* kEsisteTabella = R"(SELECT
  1 AS ESISTE
FROM
  RDB$RELATIONS
WHERE
  RDB$RELATION_NAME=:NOME)";

}  // namespace corvan::archivio_sql
