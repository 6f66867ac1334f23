-- User directory (USER.FDB): the users of the management system and their
-- per-user, per-company parameters.
--
-- Apply to an empty database created with DEFAULT CHARACTER SET WIN1252
-- (scripts/make-demo-db.sh does both). One statement per semicolon, no PSQL,
-- no semicolon inside literals or comments: a plain splitter can run this
-- file statement by statement, committing after each one.


-- One row per user. PELK holds the user's parameters as INI text: one section
-- per company the user may work on (a section name containing <INATTIVA>
-- marks an inactive company), one "name=value" line per parameter. DITTA is
-- the company the user chose last.
CREATE TABLE UTENTI (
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
);


-- The same parameters as PELK, one row each: INTESTAZIONE is the company
-- (the PELK section name), PROGRESSIVO the order of the parameter within the
-- user. The PELK text is rebuilt from these rows, companies in ascending
-- order and parameters by PROGRESSIVO.
CREATE TABLE TABPELK (
  UTENTE INTEGER,
  INTESTAZIONE VARCHAR(64),
  PARAMETRO VARCHAR(64),
  VALORE VARCHAR(256),
  PROGRESSIVO INTEGER
);

-- A parameter exists once per user and company.
CREATE UNIQUE INDEX TABPELK_PARAMETRO
  ON TABPELK (UTENTE, INTESTAZIONE, PARAMETRO);


-- Windows and functions that are open in the management system: the handle
-- of the window that holds each function.
CREATE TABLE VELTOLOGFUNZ (
  IDFINESTRA INTEGER NOT NULL,
  HANDLEFINESTRA INTEGER,
  CONSTRAINT VELTOLOGFUNZ_CHIAVEPRIMARIA PRIMARY KEY (IDFINESTRA)
);
