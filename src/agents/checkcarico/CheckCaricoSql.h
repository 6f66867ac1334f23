#pragma once
// The statements of the goods-receipt check. Fixed texts with named
// parameters. The article list and its count are written with CR LF line ends
// (see ConRitorniCrLf): IDDDT shows the count's text to the terminal as it
// stands.

#include <string>
#include <string_view>

namespace corvan::checkcarico_sql {

// The distinct article codes of a document with the confirmations logged for
// each.
inline constexpr const char* kElencoArticoli = R"(SELECT DISTINCT
B.CODICEARTICOLO,
(
   SELECT
   COUNT(*)
   FROM
   LOGCHECKCARICO C
   WHERE
   (C.LINEA=A.LINEA)
   AND(C.DATADDT=A.DATADOCUMENTO)
   AND(C.NUMERODDT=A.NDOCUMENTO)
   AND(C.CODICE=B.CODICEARTICOLO)
   AND(C.ESTENSIONE IS NOT DISTINCT FROM B.ESTENSIONECODICE)
   AND(C.STATUS='OK')
) AS LOG
FROM
DDTCAR A LEFT JOIN RIGHEDDTCAR B ON
(A.ID=B.CODICEDOCUMENTO)
WHERE
(A.LINEA=:LINEA)
AND(A.DATADOCUMENTO=:DATADOCUMENTO)
AND(A.NDOCUMENTO=:NDOCUMENTO)
AND(B.CODICEARTICOLO IS NOT NULL)
ORDER BY
B.CODICEARTICOLO
)";

// How many distinct article codes a document has: the list above, counted.
inline constexpr const char* kContaArticoli = R"(SELECT COUNT(*) AS TOT_ARTICOLI FROM(
SELECT DISTINCT
B.CODICEARTICOLO,
(
   SELECT
   COUNT(*)
   FROM
   LOGCHECKCARICO C
   WHERE
   (C.LINEA=A.LINEA)
   AND(C.DATADDT=A.DATADOCUMENTO)
   AND(C.NUMERODDT=A.NDOCUMENTO)
   AND(C.CODICE=B.CODICEARTICOLO)
   AND(C.ESTENSIONE IS NOT DISTINCT FROM B.ESTENSIONECODICE)
   AND(C.STATUS='OK')
) AS LOG
FROM
DDTCAR A LEFT JOIN RIGHEDDTCAR B ON
(A.ID=B.CODICEDOCUMENTO)
WHERE
(A.LINEA=:LINEA)
AND(A.DATADOCUMENTO=:DATADOCUMENTO)
AND(A.NDOCUMENTO=:NDOCUMENTO)
AND(B.CODICEARTICOLO IS NOT NULL)
ORDER BY
B.CODICEARTICOLO
)
)";

// The head of a document by its id, with the supplier's name.
inline constexpr const char* kTestata = R"(SELECT A.NDOCUMENTO,A.DATADOCUMENTO,A.LINEA,B.RAGSOC
FROM DDTCAR A LEFT JOIN FORNITO B ON
(A.CODICEFORNITORE=B.CODICE)
WHERE A.ID=:ID)";

// Confirmations logged for a document.
inline constexpr const char* kConfermeDocumento = R"(SELECT
COUNT(*) AS TOT
FROM
LOGCHECKCARICO
WHERE
(LINEA=:LINEA)
AND(DATADDT=:DATADDT)
AND(NUMERODDT=:NUMERODDT)
AND(STATUS='OK'))";

// An article by any of its three codes.
inline constexpr const char* kCercaArticolo = R"(SELECT
M.CODICE, M.CODICE2, M.CODICE3 
FROM ANAMAG M
WHERE
(M.CODICE=:CODICEARTICOLO OR M.CODICE2=:CODICEARTICOLO OR M.CODICE3=:CODICEARTICOLO))";

// The quantity of an article in a document.
inline constexpr const char* kArticoloNelDocumento = R"(SELECT
COALESCE(QUANTITAINCIFRE,0) AS QUANTITA
FROM
DDTCAR A LEFT JOIN RIGHEDDTCAR B ON
(A.ID=B.CODICEDOCUMENTO)
WHERE
(A.LINEA=:LINEA)
AND(A.DATADOCUMENTO=:DATADOCUMENTO)
AND(A.NDOCUMENTO=:NDOCUMENTO)
AND(B.CODICEARTICOLO=:CODICEARTICOLO))";

// Confirmations logged for one article of a document.
inline constexpr const char* kConfermeArticolo = R"(SELECT
COUNT(*) AS TOT
FROM
LOGCHECKCARICO
WHERE
(LINEA=:LINEA)
AND(DATADDT=:DATADDT)
AND(NUMERODDT=:NUMERODDT)
AND(CODICE=:CODICE)
AND(STATUS='OK'))";

// One confirmation, logged without extension.
inline constexpr const char* kInserisciLog = R"(INSERT INTO LOGCHECKCARICO(
ID, DATAORA, OPERATORE, LINEA, DATADDT, NUMERODDT, CODICE, ESTENSIONE, STATUS)
VALUES(
GEN_ID(IDLOGCHECKCARICOCOUNTER,1),
:DATAORA, :OPERATORE, :LINEA, :DATADDT, :NUMERODDT, :CODICE, NULL, 'OK'))";

// `testo` with every LF preceded by a CR.
inline std::string ConRitorniCrLf(std::string_view testo) {
  std::string risultato;
  for (char c : testo) {
    if (c == '\n') risultato += '\r';
    risultato += c;
  }
  return risultato;
}

}  // namespace corvan::checkcarico_sql
