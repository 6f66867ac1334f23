#pragma once
// The statements of the user directory, for the current user (TKVBUser), the
// login, the directory's own tables and its TABX rows (TQuibIni22) and the
// directory's probe (SondaDirectory). Fixed texts with named parameters; {L} in
// a text is the length of its casts, set by WithTextCastLength (db/TextCast.h).

namespace corvan::utenti_sql {

// The code is compared as an INTEGER so that any 32-bit code simply finds no
// user instead of overflowing the SMALLINT column's type.
inline constexpr const char* kUtente = R"(SELECT *
FROM UTENTI
WHERE CODICE = CAST(:CODICE AS INTEGER))";

// A company or name longer than its column finds no row instead of failing
// ({L}: the cast's length, see db/TextCast.h).
inline constexpr const char* kLeggiParametro = R"(SELECT VALORE
FROM TABPELK
WHERE UTENTE = :UTENTE
  AND INTESTAZIONE = CAST(:INTESTAZIONE AS VARCHAR({L}))
  AND PARAMETRO = CAST(:PARAMETRO AS VARCHAR({L})))";

// One row per user, company and parameter: an existing row takes the new
// value, a new one goes after the user's last parameter.
inline constexpr const char* kScriviParametro = R"(MERGE INTO TABPELK T
USING (
  SELECT
    CAST(:UTENTE AS INTEGER) AS UTENTE,
    CAST(:INTESTAZIONE AS VARCHAR(64)) AS INTESTAZIONE,
    CAST(:PARAMETRO AS VARCHAR(64)) AS PARAMETRO
  FROM RDB$DATABASE
) S
ON T.UTENTE = S.UTENTE
  AND T.INTESTAZIONE = S.INTESTAZIONE
  AND T.PARAMETRO = S.PARAMETRO
WHEN MATCHED THEN
  UPDATE SET VALORE = :VALORE
WHEN NOT MATCHED THEN
  INSERT (UTENTE, INTESTAZIONE, PARAMETRO, VALORE, PROGRESSIVO)
  VALUES (
    S.UTENTE, S.INTESTAZIONE, S.PARAMETRO, :VALORE,
    (SELECT COALESCE(MAX(P.PROGRESSIVO), 0) + 1 FROM TABPELK P WHERE P.UTENTE = S.UTENTE)
  ))";

inline constexpr const char* kParametriUtente = R"(SELECT
  INTESTAZIONE,
  PARAMETRO,
  VALORE
FROM TABPELK
WHERE UTENTE = :UTENTE
  AND INTESTAZIONE IS NOT NULL
ORDER BY INTESTAZIONE, PROGRESSIVO)";

// The PELK written whole (TKVBUser rebuilds it, TQuibIni22 writes it).
inline constexpr const char* kScriviPelk = R"(UPDATE UTENTI SET
  PELK = :PELK
WHERE CODICE = CAST(:CODICE AS INTEGER))";

inline constexpr const char* kScriviHandle = R"(UPDATE VELTOLOGFUNZ SET
HANDLEFINESTRA = :HANDLEFINESTRA
WHERE
  IDFINESTRA = :IDFINESTRA)";

// Several parameters in one exchange, built for the number of names asked:
// kParametriTesta, then for each name i, on a line of its own and after a
// comma from the second on, kParametriColonna + i + kParametriAlias + i, then
// kParametriCoda. Each column is the first row of kLeggiParametro's own
// condition, with the name in :PARAMETROi.
inline constexpr const char* kParametriTesta = "SELECT";
inline constexpr const char* kParametriColonna =
    "(SELECT FIRST 1 VALORE FROM TABPELK WHERE UTENTE = :UTENTE"
    " AND INTESTAZIONE = CAST(:INTESTAZIONE AS VARCHAR({L}))"
    " AND PARAMETRO = CAST(:PARAMETRO";
inline constexpr const char* kParametriAlias = " AS VARCHAR({L}))) AS V";
inline constexpr const char* kParametriCoda = "\nFROM RDB$DATABASE";

// Counts the users with this name (any letter case) and exactly this password,
// and gives the smallest code, name and company among them: exactly one match
// is a valid login. The typed texts are compared at any length, so one longer
// than its column matches nobody instead of failing the statement ({L}: the
// cast's length, see db/TextCast.h).
inline constexpr const char* kLogin = R"(SELECT
  COUNT(*) AS TOT,
  MIN(CODICE) AS CODICE,
  MIN(NOMEUTENTE) AS NOMEUTENTE,
  MIN(DITTA) AS DITTA
FROM UTENTI
WHERE UPPER(NOMEUTENTE) = CAST(:NOME AS VARCHAR({L}))
  AND PWDUTENTE = CAST(:PASSWORD AS VARCHAR({L})))";

// The code is compared as an INTEGER so that any 32-bit code a terminal sends
// simply finds no user instead of overflowing the SMALLINT column's type.
// A PELK of up to 2000 characters comes back in the row itself (PELK_BREVE);
// a longer one as the blob, read apart (two more exchanges with a server, as
// counted on the goods-receipt document: 11 with the blob, 9 without).
inline constexpr const char* kLeggiPelk = R"(SELECT
  CASE WHEN CHAR_LENGTH(PELK) <= 2000 THEN CAST(PELK AS VARCHAR(2000)) END AS PELK_BREVE,
  CASE WHEN CHAR_LENGTH(PELK) > 2000 THEN PELK END AS PELK
FROM UTENTI
WHERE CODICE = CAST(:CODICE AS INTEGER))";

inline constexpr const char* kSettaDitta = R"(UPDATE UTENTI SET
  DITTA = :DITTA
WHERE CODICE = CAST(:CODICE AS INTEGER))";

inline constexpr const char* kCreaUtenti = R"(CREATE TABLE UTENTI (
  CODICE SMALLINT NOT NULL,
  NOMEUTENTE VARCHAR(20),
  PWDUTENTE VARCHAR(80),
  PROFILOSICUREZZA SMALLINT,
  PROGETTO SMALLINT,
  DESCRIZIONE VARCHAR(128),
  EMAIL VARCHAR(128),
  NOTE BLOB SUB_TYPE 1,
  INFO1 VARCHAR(10),
  INFO2 VARCHAR(10),
  PELK BLOB SUB_TYPE 1,
  DITTA VARCHAR(64),
  MANTIENISTDMIN SMALLINT,
  ABILITASCELTADISCO SMALLINT,
  ULTIMODISCOSCELTO VARCHAR(1),
  ACCESSOPELK SMALLINT,
  UTENTEINATTIVO SMALLINT,
  CONSTRAINT UTENTI_CHIAVEPRIMARIA PRIMARY KEY (CODICE)
))";

inline constexpr const char* kEsisteUtente = R"(SELECT 1
FROM UTENTI
WHERE CODICE = CAST(:CODICE AS INTEGER))";

inline constexpr const char* kInserisciUtente = R"(INSERT INTO UTENTI (
  CODICE, NOMEUTENTE, DITTA, PELK
)
VALUES (
  :CODICE, :NOMEUTENTE, :DITTA, :PELK
))";

inline constexpr const char* kTabXGlobale = R"(SELECT TESTO
FROM TABX
WHERE NOME = :NOME
  AND UTENTE IS NULL)";

inline constexpr const char* kTabXUtente = R"(SELECT TESTO
FROM TABX
WHERE NOME = :NOME
  AND UTENTE = :UTENTE)";

// A global value is the row with no user (null or 0); per-user rows of the same
// name are left alone.
inline constexpr const char* kContaTabXGlobale = R"(SELECT COUNT(*) AS TOT
FROM TABX
WHERE NOME = :NOME
  AND COALESCE(UTENTE, 0) = 0)";

inline constexpr const char* kContaTabXUtente = R"(SELECT COUNT(*) AS TOT
FROM TABX
WHERE NOME = :NOME
  AND UTENTE = :UTENTE)";

inline constexpr const char* kAggiornaTabXGlobale = R"(UPDATE TABX SET
  TESTO = :TESTO
WHERE NOME = :NOME
  AND COALESCE(UTENTE, 0) = 0)";

inline constexpr const char* kAggiornaTabXUtente = R"(UPDATE TABX SET
  TESTO = :TESTO
WHERE NOME = :NOME
  AND UTENTE = :UTENTE)";

inline constexpr const char* kInserisciTabX = R"(INSERT INTO TABX (
  CODICE, NOME, TESTO, UTENTE
)
VALUES (
  :CODICE, :NOME, :TESTO, :UTENTE
))";

// Any user row: the probe reads one.
inline constexpr const char* kUnUtente = R"(SELECT FIRST 1
  CODICE
FROM UTENTI)";

}  // namespace corvan::utenti_sql
