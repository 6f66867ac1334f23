-- Demo users of the user directory.
--
-- Placeholders filled by scripts/make-demo-db.sh before the file runs:
--   @COMPANY_DB@  full path of the demo company database (archivio.fdb)
--   @BIN_DIR@     folder holding Report/ with the label templates
--
-- Users (name / password, letter case of the password counts):
--   1  MARIO / mario   company DEMO, current warehouse 1 (the inventory
--                      warehouse), last chosen company DEMO
--   2  LUCIA / lucia   company DEMO, current warehouse 2, no company chosen
-- Both also have the inactive company "STORICO <INATTIVA>", which the
-- company list leaves out.
--
-- PELK and TABPELK hold the same parameters. PELK is written exactly as the
-- rebuild from TABPELK produces it: companies in ascending order, parameters
-- by PROGRESSIVO, every line ended by a line feed.


INSERT INTO UTENTI (
  CODICE, NOMEUTENTE, PWDUTENTE, PROFILOSICUREZZA, PROGETTO,
  DESCRIZIONE, EMAIL, INFO1, INFO2, DITTA,
  MANTIENISTDMIN, ABILITASCELTADISCO, ULTIMODISCOSCELTO, ACCESSOPELK, UTENTEINATTIVO,
  PELK
)
VALUES (
  1, 'MARIO', 'mario', 1, 0,
  'Mario Rossi - responsabile magazzino', 'mario.rossi@demo.invalid', 'MAG', NULL, 'DEMO',
  0, 0, NULL, 1, 0,
  '[DEMO]' || ASCII_CHAR(10) ||
  'Archivio=@COMPANY_DB@' || ASCII_CHAR(10) ||
  'MagazzinoCorrente=1' || ASCII_CHAR(10) ||
  'Directory bin=@BIN_DIR@' || ASCII_CHAR(10) ||
  '[STORICO <INATTIVA>]' || ASCII_CHAR(10) ||
  'Archivio=@COMPANY_DB@' || ASCII_CHAR(10) ||
  'MagazzinoCorrente=1' || ASCII_CHAR(10)
);

INSERT INTO UTENTI (
  CODICE, NOMEUTENTE, PWDUTENTE, PROFILOSICUREZZA, PROGETTO,
  DESCRIZIONE, EMAIL, INFO1, INFO2, DITTA,
  MANTIENISTDMIN, ABILITASCELTADISCO, ULTIMODISCOSCELTO, ACCESSOPELK, UTENTEINATTIVO,
  PELK
)
VALUES (
  2, 'LUCIA', 'lucia', 2, 0,
  'Lucia Bianchi - banco vendita', 'lucia.bianchi@demo.invalid', 'BANCO', NULL, NULL,
  0, 0, NULL, 1, 0,
  '[DEMO]' || ASCII_CHAR(10) ||
  'Archivio=@COMPANY_DB@' || ASCII_CHAR(10) ||
  'MagazzinoCorrente=2' || ASCII_CHAR(10) ||
  'Directory bin=@BIN_DIR@' || ASCII_CHAR(10) ||
  '[STORICO <INATTIVA>]' || ASCII_CHAR(10) ||
  'Archivio=@COMPANY_DB@' || ASCII_CHAR(10) ||
  'MagazzinoCorrente=2' || ASCII_CHAR(10)
);


INSERT INTO TABPELK (UTENTE, INTESTAZIONE, PARAMETRO, VALORE, PROGRESSIVO)
VALUES (1, 'DEMO', 'Archivio', '@COMPANY_DB@', 1);

INSERT INTO TABPELK (UTENTE, INTESTAZIONE, PARAMETRO, VALORE, PROGRESSIVO)
VALUES (1, 'DEMO', 'MagazzinoCorrente', '1', 2);

INSERT INTO TABPELK (UTENTE, INTESTAZIONE, PARAMETRO, VALORE, PROGRESSIVO)
VALUES (1, 'DEMO', 'Directory bin', '@BIN_DIR@', 3);

INSERT INTO TABPELK (UTENTE, INTESTAZIONE, PARAMETRO, VALORE, PROGRESSIVO)
VALUES (1, 'STORICO <INATTIVA>', 'Archivio', '@COMPANY_DB@', 4);

INSERT INTO TABPELK (UTENTE, INTESTAZIONE, PARAMETRO, VALORE, PROGRESSIVO)
VALUES (1, 'STORICO <INATTIVA>', 'MagazzinoCorrente', '1', 5);

INSERT INTO TABPELK (UTENTE, INTESTAZIONE, PARAMETRO, VALORE, PROGRESSIVO)
VALUES (2, 'DEMO', 'Archivio', '@COMPANY_DB@', 1);

INSERT INTO TABPELK (UTENTE, INTESTAZIONE, PARAMETRO, VALORE, PROGRESSIVO)
VALUES (2, 'DEMO', 'MagazzinoCorrente', '2', 2);

INSERT INTO TABPELK (UTENTE, INTESTAZIONE, PARAMETRO, VALORE, PROGRESSIVO)
VALUES (2, 'DEMO', 'Directory bin', '@BIN_DIR@', 3);

INSERT INTO TABPELK (UTENTE, INTESTAZIONE, PARAMETRO, VALORE, PROGRESSIVO)
VALUES (2, 'STORICO <INATTIVA>', 'Archivio', '@COMPANY_DB@', 4);

INSERT INTO TABPELK (UTENTE, INTESTAZIONE, PARAMETRO, VALORE, PROGRESSIVO)
VALUES (2, 'STORICO <INATTIVA>', 'MagazzinoCorrente', '2', 5);


-- Functions of the management system that have been opened, with no window
-- holding them now.
INSERT INTO VELTOLOGFUNZ (IDFINESTRA, HANDLEFINESTRA)
VALUES (1, 0);

INSERT INTO VELTOLOGFUNZ (IDFINESTRA, HANDLEFINESTRA)
VALUES (2, 0);
