#pragma once
// The statements of the location assignment. The warehouse's latest opening
// is the stock layer's (progmag_sql::kUltimaApertura).

namespace corvan::posizarticoli_sql {

inline constexpr const char* kProgressivo = R"(SELECT
ID, UBICAZIONE
FROM PROGMAG
WHERE
(MAGAZZINO=:MAGAZZINO)
AND(IDAPERTURA=:IDAPERTURA)
AND(CODICE=:CODICE))";

inline constexpr const char* kLog = R"(INSERT INTO LOG_POSIZIONAMENTI_S(
ID, DATAORA, OPERATORE, UBICAZIONE, ARTICOLO)
VALUES(
GEN_ID(IDLOG_POSIZIONAMENTI_SCOUNTER,1), CURRENT_TIMESTAMP, :OPERATORE, :UBICAZIONE, :ARTICOLO))";

// The article's rows of the warehouse and period, as long as the row that was
// read still holds the location read (an empty location reads as NULL too).
inline constexpr const char* kAggiornaSeInvariata = R"(UPDATE PROGMAG SET
UBICAZIONE=:UBICAZIONE
WHERE
(MAGAZZINO=:MAGAZZINO)
AND(IDAPERTURA=:IDAPERTURA)
AND(CODICE=:CODICE)
AND EXISTS(
  SELECT 1 FROM PROGMAG L
  WHERE L.ID=:ID
  AND COALESCE(L.UBICAZIONE,'')=:LETTA))";

}  // namespace corvan::posizarticoli_sql
