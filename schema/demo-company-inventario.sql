-- Demo data for trying the inventory from a terminal (or with curl).
--
-- The inventory settings (TABX: "NomeInventario" INVENTARIO 2025 on warehouse
-- 1, the adjustment causals RETTINC / RETTDEC with supplier F99999 and
-- customer C99999, last-sale information on the sales causals VEN and VCO with
-- a threshold of 6 months, label model 0 with the date and the printer
-- ETICHETTE for user 1) and the articles of demo-company.sql are used as they
-- are; this part adds one article never stocked in any warehouse:
--
--   ART006   barcode 8001234560018, package of 10, no PROGMAG row yet:
--            a first count of 5 books an increasing adjustment of 5 and the
--            recalculation inserts its progressive row.
--
-- Its additional description is a CHARACTER SET NONE column: Windows-1252
-- bytes, which a label prints in the printer's code page.

INSERT INTO ANAMAG (CODICE, ESTENSIONE, DESCRIZIONE1, DESCRIZIONE2, CODICE2, CODICE3, UDM, STATUS, NOTE)
VALUES (
  'ART006', NULL,
  'Metro a nastro 5 m x 19 mm con blocco',
  CAST('Nastro in acciaio – classe di precisione II' AS VARCHAR(80) CHARACTER SET WIN1252),
  '8001234560018', 'MT519', 'PZ', 0,
  '*QCF: 10'
);
