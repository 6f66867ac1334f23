#pragma once
// The statements of the service's own turns database: the turns table
// (TurnDatabase), the Idempotency-Key table beside it (IdempotencyKeys), and
// the name an attached database gives itself, which a turn's key is built from
// (DatabaseIdentity). Fixed texts with named parameters.

namespace corvan::turni_sql {

inline constexpr const char* kCreateTurns = R"(
CREATE TABLE TURNI (
  CHIAVE VARCHAR(1000) CHARACTER SET UTF8 NOT NULL,
  PRESO INTEGER DEFAULT 0 NOT NULL,
  CONSTRAINT PK_TURNI PRIMARY KEY (CHIAVE)))";

inline constexpr const char* kTurnsExist = R"(
SELECT COUNT(*) AS N
FROM RDB$RELATIONS
WHERE RDB$RELATION_NAME = 'TURNI')";

// A turns database holds the service's own tables alone (TURNI and the
// Idempotency-Key and login pair tables beside it): any other table means the
// file of another database is in its place, which the service never writes.
inline constexpr const char* kOtherTables = R"(
SELECT COUNT(*) AS N
FROM RDB$RELATIONS
WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0
  AND RDB$RELATION_NAME NOT IN ('TURNI', 'CHIAVI_IDEMPOTENZA', 'COPPIE_LOGIN'))";

inline constexpr const char* kInsertTurn = R"(
INSERT INTO TURNI (CHIAVE)
VALUES (:CHIAVE))";

// Must touch exactly the key's row: the row lock is the turn.
inline constexpr const char* kTakeTurn = R"(
UPDATE TURNI
SET PRESO = PRESO + 1
WHERE CHIAVE = :CHIAVE)";

// At the release, by the holder, which has the row updated and so locked.
inline constexpr const char* kRemoveTurn = R"(
DELETE FROM TURNI
WHERE CHIAVE = :CHIAVE)";

// Rows nobody holds (left by a process that died, or kept for good by earlier
// versions), a batch at a time, skipping every row a holder has updated.
inline constexpr const char* kSweepTurns = R"(
EXECUTE BLOCK RETURNS (VISTE INTEGER) AS
BEGIN
  VISTE = 0;
  FOR SELECT CHIAVE FROM TURNI ROWS 500 AS CURSOR RIGA DO
  BEGIN
    VISTE = VISTE + 1;
    DELETE FROM TURNI WHERE CURRENT OF RIGA;
    WHEN ANY DO BEGIN END
  END
  SUSPEND;
END)";

// A reply body of up to 8000 bytes (those of the writing routes are a few
// hundred) is kept in CORPO_BREVE, travelling with the statement; a longer one
// in the blob CORPO, which costs exchanges of its own. ID is the caller's
// digest of user, route and key, so the primary key has one fixed, short width
// whatever the key's characters.
inline constexpr const char* kCreateKeys = R"(
CREATE TABLE CHIAVI_IDEMPOTENZA (
  ID CHAR(64) CHARACTER SET ASCII NOT NULL,
  CHIAVE VARCHAR(255) CHARACTER SET ASCII NOT NULL,
  UTENTE INTEGER NOT NULL,
  ROTTA VARCHAR(200) CHARACTER SET UTF8 NOT NULL,
  IMPRONTA CHAR(64) CHARACTER SET ASCII NOT NULL,
  STATO CHAR(1) CHARACTER SET ASCII NOT NULL,
  STATUS_HTTP INTEGER,
  MOTIVO VARCHAR(480) CHARACTER SET UTF8,
  TIPO_CONTENUTO VARCHAR(200) CHARACTER SET UTF8,
  CORPO_BREVE VARCHAR(8000) CHARACTER SET OCTETS,
  CORPO BLOB SUB_TYPE BINARY,
  CREATA TIMESTAMP DEFAULT CURRENT_TIMESTAMP NOT NULL,
  AGGIORNATA TIMESTAMP DEFAULT CURRENT_TIMESTAMP NOT NULL,
  CONSTRAINT PK_CHIAVI_IDEMPOTENZA PRIMARY KEY (ID)))";

// The sweep reads the oldest rows first.
inline constexpr const char* kCreateKeysIndex = R"(
CREATE INDEX IX_CHIAVI_IDEMPOTENZA_CREATA
ON CHIAVI_IDEMPOTENZA (CREATA))";

inline constexpr const char* kReadKey = R"(
SELECT STATO, IMPRONTA, STATUS_HTTP, MOTIVO, TIPO_CONTENUTO, CORPO_BREVE, CORPO
FROM CHIAVI_IDEMPOTENZA
WHERE ID = :ID)";

// 'C': in progress ("in corso"); 'F': finished.
inline constexpr const char* kRegisterKey = R"(
INSERT INTO CHIAVI_IDEMPOTENZA (ID, CHIAVE, UTENTE, ROTTA, IMPRONTA, STATO)
VALUES (:ID, :CHIAVE, :UTENTE, :ROTTA, :IMPRONTA, 'C'))";

inline constexpr const char* kFinishKey = R"(
UPDATE CHIAVI_IDEMPOTENZA
SET STATO = 'F',
    STATUS_HTTP = :STATUS_HTTP,
    MOTIVO = :MOTIVO,
    TIPO_CONTENUTO = :TIPO_CONTENUTO,
    CORPO_BREVE = :CORPO_BREVE,
    CORPO = :CORPO,
    AGGIORNATA = CURRENT_TIMESTAMP
WHERE ID = :ID)";

inline constexpr const char* kForgetKey = R"(
DELETE FROM CHIAVI_IDEMPOTENZA
WHERE ID = :ID)";

// Bounded: one sweep never holds the table for long.
inline constexpr const char* kPruneKeys = R"(
DELETE FROM CHIAVI_IDEMPOTENZA
WHERE CREATA < DATEADD(HOUR, -CAST(:ORE AS INTEGER), CURRENT_TIMESTAMP)
ORDER BY CREATA
ROWS CAST(:QUANTE AS INTEGER))";

// The attached database's own name for its file, as the server resolved it.
inline constexpr const char* kDatabaseName = R"(
SELECT RDB$GET_CONTEXT('SYSTEM', 'DB_NAME') AS NOME
FROM RDB$DATABASE)";

// The login pairs shared by the processes behind a balancer.
// Addresses are ASCII and compared exactly, as the registry in memory
// compares them; the primary key is the pair.
inline constexpr const char* kCreateLoginPairs = R"(
CREATE TABLE COPPIE_LOGIN (
  INDIRIZZO VARCHAR(64) CHARACTER SET ASCII NOT NULL,
  UTENTE INTEGER NOT NULL,
  ULTIMO_LOGIN TIMESTAMP DEFAULT CURRENT_TIMESTAMP NOT NULL,
  ULTIMO_USO TIMESTAMP DEFAULT CURRENT_TIMESTAMP NOT NULL,
  CONSTRAINT PK_COPPIE_LOGIN PRIMARY KEY (INDIRIZZO, UTENTE)))";

// The bound's sweep reads the most recently used rows first.
inline constexpr const char* kCreateLoginPairsIndex = R"(
CREATE DESCENDING INDEX IX_COPPIE_LOGIN_USO
ON COPPIE_LOGIN (ULTIMO_USO))";

inline constexpr const char* kRecordPair = R"(
UPDATE OR INSERT INTO COPPIE_LOGIN (INDIRIZZO, UTENTE, ULTIMO_LOGIN, ULTIMO_USO)
VALUES (:INDIRIZZO, :UTENTE, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP)
MATCHING (INDIRIZZO, UTENTE))";

// A row added here has its login time unknown: the time it was found in use.
inline constexpr const char* kUsePair = R"(
UPDATE OR INSERT INTO COPPIE_LOGIN (INDIRIZZO, UTENTE, ULTIMO_USO)
VALUES (:INDIRIZZO, :UTENTE, CURRENT_TIMESTAMP)
MATCHING (INDIRIZZO, UTENTE))";

inline constexpr const char* kPairAge = R"(
SELECT DATEDIFF(SECOND FROM ULTIMO_USO TO CURRENT_TIMESTAMP) AS ETA
FROM COPPIE_LOGIN
WHERE INDIRIZZO = :INDIRIZZO
  AND UTENTE = :UTENTE)";

// Bounded: one sweep never holds the table for long. Which expired rows go
// first does not matter.
inline constexpr const char* kRemoveExpiredPairs = R"(
DELETE FROM COPPIE_LOGIN
WHERE ULTIMO_USO <= DATEADD(HOUR, -CAST(:ORE AS INTEGER), CURRENT_TIMESTAMP)
ROWS CAST(:QUANTE AS INTEGER))";

// Rows used before the last of the bound's most recent ones (read by the
// descending index) go: the table keeps that many, and beyond them only rows
// used at the very same instant as the last one.
inline constexpr const char* kRemoveBeyondBound = R"(
DELETE FROM COPPIE_LOGIN
WHERE ULTIMO_USO < (SELECT ULTIMO_USO
                    FROM COPPIE_LOGIN
                    ORDER BY ULTIMO_USO DESC
                    ROWS CAST(:ULTIMA AS INTEGER) TO CAST(:ULTIMA AS INTEGER))
ROWS CAST(:QUANTE AS INTEGER))";

}  // namespace corvan::turni_sql
