#pragma once
// The statements of the stock progressive recalculation, in the management
// system's own wording. Each constant is one statement; the pieces of a
// literal are split at clause boundaries only, so the text Firebird receives
// is exactly the one the management system runs. The conditions on the
// opening and closing causals are appended only when that causal is set, and
// the causal codes are always bound as parameters, never written into the
// text.

#include <string>

namespace corvan::progmag_sql {

// The latest opening of a warehouse, whatever its date (the period the
// warehouse routes work in).
inline constexpr const char* kUltimaApertura = R"(SELECT FIRST 1
  IDAPERTURA
FROM APERTUREMAG
WHERE MAGAZZINO=:MAGAZZINO
ORDER BY DATAAPERTURA DESC)";

// Opening period of a warehouse in force before an end date (strictly before:
// an opening on the end date itself belongs to the next period).
inline constexpr const char* kPeriodoPrimaDi =
    "SELECT FIRST 1 IDAPERTURA, DATAAPERTURA "
    "FROM APERTUREMAG "
    "WHERE MAGAZZINO=:MAGAZZINO AND DATAAPERTURA<:DATAAPERTURA "
    "ORDER BY DATAAPERTURA DESC";

// Opening date of a given opening period.
inline constexpr const char* kDataApertura =
    "SELECT DATAAPERTURA "
    "FROM APERTUREMAG "
    "WHERE MAGAZZINO=:MAGAZZINO AND IDAPERTURA=:IDAPERTURA";

// Stored PROGMAG row of an article; an empty extension matches NULL and ''.
inline constexpr const char* kLeggiProgMag =
    "SELECT ID, COALESCE(QUANTITAPRESENTE,0) AS QUANTITAPRESENTE, COALESCE(QACQUISTATA,0) AS QACQUISTATA, "
    "COALESCE(QVENDUTA,0) AS QVENDUTA, COALESCE(QALTRICARICHI,0) AS QALTRICARICHI, "
    "COALESCE(QALTRISCARICHI,0) AS QALTRISCARICHI, COALESCE(QPRECARICATA,0) AS QPRECARICATA, "
    "COALESCE(QPRESCARICATA,0) AS QPRESCARICATA, COALESCE(QUANTITADIFETT,0) AS QUANTITADIFETT, "
    "COALESCE(GIACENZAINIZIALEDIF,0) AS GIACENZAINIZIALEDIF, "
    "COALESCE(ULTIMOPREZZOACQUISTO,0) AS ULTIMOPREZZOACQUISTO, ULTIMADATAACQUISTO, ULTIMADATAVENDITA, "
    "COALESCE(ORDINICLI,0) AS ORDINICLI, COALESCE(ORDINIFOR,0) AS ORDINIFOR, "
    "COALESCE(PREZZOMEDIO,0) AS PREZZOMEDIO, COALESCE(PREZZOMEDIOPONDERATO,0) AS PREZZOMEDIOPONDERATO, "
    "COALESCE(QNOECOMMERCECLI,0) AS QNOECOMMERCECLI, COALESCE(QNOECOMMERCEFOR,0) AS QNOECOMMERCEFOR, "
    "COALESCE(STATUSNEGATIVITA,0) AS STATUSNEGATIVITA, UBICAZIONE "
    "FROM PROGMAG "
    "WHERE MAGAZZINO=:MAGAZZINO AND IDAPERTURA=:IDAPERTURA AND CODICE=:CODICE "
    "AND COALESCE(ESTENSIONE,'')=:ESTENSIONE";

// A new PROGMAG row ID.
inline constexpr const char* kNuovoIdProgMag = "SELECT GEN_ID(IDPROGMAGCOUNTER,1) AS VALORE FROM RDB$DATABASE";

// Write of the PROGMAG row by its ID. GIACENZAINIZIALEDIF is not written: an
// existing row keeps it, a new one gets the column's default.
inline constexpr const char* kScriviProgMag =
    "UPDATE OR INSERT INTO PROGMAG(ID, MAGAZZINO, IDAPERTURA, CODICE, ESTENSIONE, QUANTITAPRESENTE, QACQUISTATA, "
    "QVENDUTA, QALTRICARICHI, QALTRISCARICHI, QPRECARICATA, QPRESCARICATA, QUANTITADIFETT, ULTIMOPREZZOACQUISTO, "
    "ULTIMADATAACQUISTO, ULTIMADATAVENDITA, ORDINICLI, ORDINIFOR, PREZZOMEDIO, PREZZOMEDIOPONDERATO, "
    "QNOECOMMERCECLI, QNOECOMMERCEFOR, STATUSNEGATIVITA, UBICAZIONE) "
    "VALUES(:ID, :MAGAZZINO, :IDAPERTURA, :CODICE, :ESTENSIONE, :QUANTITAPRESENTE, :QACQUISTATA, :QVENDUTA, "
    ":QALTRICARICHI, :QALTRISCARICHI, :QPRECARICATA, :QPRESCARICATA, :QUANTITADIFETT, :ULTIMOPREZZOACQUISTO, "
    ":ULTIMADATAACQUISTO, :ULTIMADATAVENDITA, :ORDINICLI, :ORDINIFOR, :PREZZOMEDIO, :PREZZOMEDIOPONDERATO, "
    ":QNOECOMMERCECLI, :QNOECOMMERCEFOR, :STATUSNEGATIVITA, :UBICAZIONE) "
    "MATCHING(ID)";

// Movement quantity sums over the period, each progressive by its causal
// multiplier; causals that move nothing are left out.
inline constexpr const char* kQuantitaMovMag =
    "SELECT COALESCE(SUM(A.QUANTITA*B.MOVIMENTAQPRESENTE),0) AS PRESENTE, "
    "COALESCE(SUM(A.QUANTITA*B.MOVIMENTAQACQUISTATA),0) AS ACQUISTATA, "
    "COALESCE(SUM(A.QUANTITA*B.MOVIMENTAQVENDUTA),0) AS VENDUTA, "
    "COALESCE(SUM(A.QUANTITA*B.MOVIMENTAQALTRICARICHI),0) AS ALTRI_CARICHI, "
    "COALESCE(SUM(A.QUANTITA*B.MOVIMENTAQALTRISCARICHI),0) AS ALTRI_SCARICHI, "
    "COALESCE(SUM(A.QUANTITA*B.MOVIMENTAQPRECARICATA),0) AS PRECARICATA, "
    "COALESCE(SUM(A.QUANTITA*B.MOVIMENTAQPRESCARICATA),0) AS PRESCARICATA, "
    "COALESCE(SUM(A.QUANTITA*B.MOVIMENTAQDIFETTOSA),0) AS DIFETTOSA "
    "FROM MOVMAG A INNER JOIN CAUMAG1 B ON A.CAUSALE=B.CODICE "
    "WHERE A.MAGAZZINO=:MAGAZZINO AND A.CODICEARTICOLO=:CODICEARTICOLO "
    "AND COALESCE(A.ESTENSIONECODICEART,'')=:ESTENSIONECODICEART "
    "AND A.DATA>=:DATA_INIZIO AND A.DATA<=:DATA_FINE AND COALESCE(B.NESSUNAOPERAZIONE,0)=0";
inline constexpr const char* kQuantitaMovMagSenzaChiusura = " AND COALESCE(A.CAUSALE,'')<>:CAUSALECHIUSURA";

// Open order quantities up to the end date, of every period.
inline constexpr const char* kQuantitaMovOrd =
    "SELECT SUM((COALESCE(A.QUANTITAORDINATA,0)-COALESCE(A.QUANTITAEVASA,0)-COALESCE(A.QUANTITAANNULLATA,0))"
    "*COALESCE(B.INCORDFORCONQORD,0)) AS ACQUISTATA, "
    "SUM((COALESCE(A.QUANTITAORDINATA,0)-COALESCE(A.QUANTITAEVASA,0)-COALESCE(A.QUANTITAANNULLATA,0))"
    "*COALESCE(B.INCORDCLICONQORD,0)) AS VENDUTA, "
    "SUM((COALESCE(A.QUANTITAORDINATA,0)-COALESCE(A.QUANTITAEVASA,0)-COALESCE(A.QUANTITAANNULLATA,0))"
    "*COALESCE(B.INCORDFORCONQORD,0)*COALESCE(A.NOECOMMERCE,0)) AS NO_ECOMMERCEFOR, "
    "SUM((COALESCE(A.QUANTITAORDINATA,0)-COALESCE(A.QUANTITAEVASA,0)-COALESCE(A.QUANTITAANNULLATA,0))"
    "*COALESCE(B.INCORDCLICONQORD,0)*COALESCE(A.NOECOMMERCE,0)) AS NO_ECOMMERCECLI "
    "FROM MOVORD A INNER JOIN CAUORD B ON A.CAUSALE=B.CODICE "
    "WHERE A.MAGAZZINO=:MAGAZZINO AND A.CODICEARTICOLO=:CODICEARTICOLO "
    "AND COALESCE(A.ESTENSIONECODICEART,'')=:ESTENSIONECODICEART AND A.DATA<=:DATA";

// Last sale date, of any period.
inline constexpr const char* kUltimaVendita =
    "SELECT MAX(A.DATA) AS ULTIMADATAVENDITA "
    "FROM MOVMAG A INNER JOIN CAUMAG1 B ON A.CAUSALE=B.CODICE "
    "WHERE A.MAGAZZINO=:MAGAZZINO AND A.CODICEARTICOLO=:CODICEARTICOLO "
    "AND COALESCE(A.ESTENSIONECODICEART,'')=:ESTENSIONECODICEART AND B.AGGIORNADATAULTIMAVEND=1";

// Latest date of a purchase document, of any period.
inline constexpr const char* kUltimoAcquisto =
    "SELECT MAX(A.RIFDATADOC) AS ULTIMADATAACQUISTO "
    "FROM MOVMAG A INNER JOIN CAUMAG1 B ON A.CAUSALE=B.CODICE "
    "WHERE A.MAGAZZINO=:MAGAZZINO AND A.CODICEARTICOLO=:CODICEARTICOLO "
    "AND COALESCE(A.ESTENSIONECODICEART,'')=:ESTENSIONECODICEART AND B.AGGIORNADATAULTIMOACQ=1";

// Prices of the purchases of that document date, highest line first.
inline constexpr const char* kPrezzoUltimoAcquisto =
    "SELECT A.PREZZO AS ULTIMOPRACQUISTO "
    "FROM MOVMAG A INNER JOIN CAUMAG1 B ON A.CAUSALE=B.CODICE "
    "WHERE A.MAGAZZINO=:MAGAZZINO AND A.CODICEARTICOLO=:CODICEARTICOLO "
    "AND COALESCE(A.ESTENSIONECODICEART,'')=:ESTENSIONECODICEART AND A.RIFDATADOC=:RIFDATADOC "
    "AND B.AGGIORNAULTIMOPACQ=1 "
    "GROUP BY A.PREZZO, A.RIFNRIGADOC "
    "ORDER BY A.RIFNRIGADOC DESC";

// Opening quantity and quantity-weighted price of the opening movements on
// the period's first day; a movement of zero or no quantity weighs 1. When
// the weights cancel out (a load and an unload of the same quantity) there is
// no mean: the price is NULL, read as 0, instead of a division by zero that
// would make every recalculation of the article fail.
inline constexpr const char* kValoreApertura =
    "SELECT SUM(QUANTITA) AS QUANTITA, (CAST((SUM(PREZZO*IIF(COALESCE(QUANTITA,0)=0,1,QUANTITA)) / "
    "NULLIF(SUM(IIF(COALESCE(QUANTITA,0)=0,1,QUANTITA)),0)) AS DECIMAL(15,3))) AS PREZZO "
    "FROM MOVMAG "
    "WHERE MAGAZZINO=:MAGAZZINO AND CAUSALE=:CAUSALEAPERTURA AND DATA=:DATA AND CODICEARTICOLO=:CODICEARTICOLO "
    "AND COALESCE(ESTENSIONECODICEART,'')=:ESTENSIONECODICEART";

// Movements of the period for the moving average price, oldest first. The
// weighted price runs the same statement with the average-price flag
// condition only under criterion 1.
inline constexpr const char* kMediaMobileInizio =
    "SELECT A.DATA, A.PREZZO, (A.QUANTITA*COALESCE(B.MOVIMENTAQPRESENTE,0)) AS QTA "
    "FROM MOVMAG A LEFT JOIN CAUMAG1 B ON A.CAUSALE=B.CODICE "
    "WHERE A.MAGAZZINO=:MAGAZZINO AND A.CODICEARTICOLO=:CODICEARTICOLO "
    "AND COALESCE(A.ESTENSIONECODICEART,'')=:ESTENSIONECODICEART "
    "AND A.DATA>=:DATA_INIZIO AND A.DATA<=:DATA_FINE";
inline constexpr const char* kMediaMobileSoloPrezzoMedio = " AND B.AGGIORNAPREZZOMEDIO=1";
inline constexpr const char* kMediaMobileSenzaChiusura = " AND B.CODICE<>:CAUSALECHIUSURA";
inline constexpr const char* kMediaMobileSenzaApertura = " AND B.CODICE<>:CAUSALEAPERTURA";
inline constexpr const char* kMediaMobileFine =
    " AND COALESCE(B.MOVIMENTAQPRESENTE,0)<>'0' "
    "AND ((B.NESSUNAOPERAZIONE IS NULL) OR (B.NESSUNAOPERAZIONE='0')) "
    "ORDER BY A.DATA";

// Loads of the period that take part in the period average price.
inline constexpr const char* kCarichiPeriodo =
    "SELECT SUM(A.QUANTITA) AS QTA, SUM(A.QUANTITA*A.PREZZO) AS VALORE "
    "FROM MOVMAG A INNER JOIN CAUMAG1 B ON A.CAUSALE=B.CODICE "
    "WHERE A.MAGAZZINO=:MAGAZZINO AND A.CODICEARTICOLO=:CODICEARTICOLO "
    "AND COALESCE(A.ESTENSIONECODICEART,'')=:ESTENSIONECODICEART "
    "AND A.DATA>=:DATA_INIZIO AND A.DATA<=:DATA_FINE AND B.AGGIORNAPREZZOMEDIO=1 AND B.MOVIMENTAQPRESENTE>0 "
    "AND COALESCE(B.NESSUNAOPERAZIONE,0)=0";
inline constexpr const char* kCarichiPeriodoSenzaApertura = " AND A.CAUSALE<>:CAUSALEAPERTURA";
inline constexpr const char* kCarichiPeriodoSenzaChiusura = " AND A.CAUSALE<>:CAUSALECHIUSURA";

// Location of the article in the latest earlier period that has one.
inline constexpr const char* kUbicazionePrecedente =
    "SELECT FIRST 1 A.UBICAZIONE "
    "FROM PROGMAG A INNER JOIN APERTUREMAG B ON A.MAGAZZINO=B.MAGAZZINO AND A.IDAPERTURA=B.IDAPERTURA "
    "WHERE A.MAGAZZINO=:MAGAZZINO AND A.CODICE=:CODICE AND COALESCE(A.ESTENSIONE,'')=:ESTENSIONE "
    "AND A.UBICAZIONE IS NOT NULL AND B.DATAAPERTURA<:DATA "
    "ORDER BY B.DATAAPERTURA DESC";

// The full recalculation asks the database only for what it cannot compute
// as the database does: the open order quantities and the opening valuation
// (a quantity-weighted mean cast to three decimals by the database), in one
// statement; it reads the causals once and the article's movements once, and
// computes the sums, the last dates and both averages itself (see
// TRicalcoloProgMag).
//
// The order sums of statement 5 (up to the effective end, :DATA_FINE), beside
// the opening valuation of statement 9 (on the effective start) when an
// opening causal is set. Columns ORDINI_ACQUISTATA, ORDINI_VENDUTA,
// ORDINI_NO_ECOMMERCEFOR, ORDINI_NO_ECOMMERCECLI, then APERTURA_QUANTITA and
// APERTURA_PREZZO.
inline constexpr const char* kRiepilogoOrdini =
    "SELECT * FROM (SELECT "
    "SUM((COALESCE(A.QUANTITAORDINATA,0)-COALESCE(A.QUANTITAEVASA,0)-COALESCE(A.QUANTITAANNULLATA,0))"
    "*COALESCE(B.INCORDFORCONQORD,0)) AS ORDINI_ACQUISTATA, "
    "SUM((COALESCE(A.QUANTITAORDINATA,0)-COALESCE(A.QUANTITAEVASA,0)-COALESCE(A.QUANTITAANNULLATA,0))"
    "*COALESCE(B.INCORDCLICONQORD,0)) AS ORDINI_VENDUTA, "
    "SUM((COALESCE(A.QUANTITAORDINATA,0)-COALESCE(A.QUANTITAEVASA,0)-COALESCE(A.QUANTITAANNULLATA,0))"
    "*COALESCE(B.INCORDFORCONQORD,0)*COALESCE(A.NOECOMMERCE,0)) AS ORDINI_NO_ECOMMERCEFOR, "
    "SUM((COALESCE(A.QUANTITAORDINATA,0)-COALESCE(A.QUANTITAEVASA,0)-COALESCE(A.QUANTITAANNULLATA,0))"
    "*COALESCE(B.INCORDCLICONQORD,0)*COALESCE(A.NOECOMMERCE,0)) AS ORDINI_NO_ECOMMERCECLI "
    "FROM MOVORD A INNER JOIN CAUORD B ON A.CAUSALE=B.CODICE "
    "WHERE A.MAGAZZINO=:MAGAZZINO AND A.CODICEARTICOLO=:CODICEARTICOLO "
    "AND COALESCE(A.ESTENSIONECODICEART,'')=:ESTENSIONECODICEART AND A.DATA<=:DATA_FINE) O";
inline constexpr const char* kRiepilogoApertura =
    " CROSS JOIN (SELECT SUM(QUANTITA) AS APERTURA_QUANTITA, "
    "(CAST((SUM(PREZZO*IIF(COALESCE(QUANTITA,0)=0,1,QUANTITA)) / "
    "NULLIF(SUM(IIF(COALESCE(QUANTITA,0)=0,1,QUANTITA)),0)) AS DECIMAL(15,3))) AS APERTURA_PREZZO "
    "FROM MOVMAG "
    "WHERE MAGAZZINO=:MAGAZZINO AND CAUSALE=:CAUSALEAPERTURA AND DATA=:DATA_INIZIO "
    "AND CODICEARTICOLO=:CODICEARTICOLO AND COALESCE(ESTENSIONECODICEART,'')=:ESTENSIONECODICEART) V";

// The movement causals with every multiplier and flag the recalculation
// uses; read once per recalculator.
inline constexpr const char* kCausaliMagazzino =
    "SELECT CODICE, MOVIMENTAQPRESENTE, MOVIMENTAQACQUISTATA, MOVIMENTAQVENDUTA, MOVIMENTAQALTRICARICHI, "
    "MOVIMENTAQALTRISCARICHI, MOVIMENTAQPRECARICATA, MOVIMENTAQPRESCARICATA, MOVIMENTAQDIFETTOSA, "
    "NESSUNAOPERAZIONE, AGGIORNADATAULTIMAVEND, AGGIORNADATAULTIMOACQ, AGGIORNAPREZZOMEDIO, AGGIORNAULTIMOPACQ "
    "FROM CAUMAG1";

// Every movement of the article in the warehouse, of any period, in the order
// the database visits them for the sums of statements 4 and 11 (the order of
// the rows in the table, through the article's index): the recalculator adds
// them up in this same order, so each sum comes out the same to the last bit.
inline constexpr const char* kMovimentiArticolo =
    "SELECT A.CAUSALE, A.DATA, A.QUANTITA, A.PREZZO, A.RIFDATADOC, A.RIFNRIGADOC "
    "FROM MOVMAG A "
    "WHERE A.MAGAZZINO=:MAGAZZINO AND A.CODICEARTICOLO=:CODICEARTICOLO "
    "AND COALESCE(A.ESTENSIONECODICEART,'')=:ESTENSIONECODICEART";

// The statements of a recalculator, by their index in its statement array.
enum IstruzioneRicalcolo : int {
  kIstrPeriodoPrimaDi = 0,
  kIstrLeggiProgMag = 1,
  kIstrNuovoIdProgMag = 2,
  kIstrScriviProgMag = 3,
  kIstrQuantitaMovMag = 4,
  kIstrQuantitaMovOrd = 5,
  kIstrUltimaVendita = 6,
  kIstrUltimoAcquisto = 7,
  kIstrPrezzoUltimoAcquisto = 8,
  kIstrValoreApertura = 9,
  kIstrMediaMobile = 10,
  kIstrCarichiPeriodo = 11,
  kIstrUbicazionePrecedente = 12,
  kIstrDataApertura = 13,
  kIstrMediaPonderata = 14,
  kIstrRiepilogo = 15,
  kIstrCausaliMagazzino = 16,
  kIstrMovimentiArticolo = 17,
};
inline constexpr int kNumeroIstruzioniRicalcolo = 18;

// What the texts of statements 4, 10, 11, 14 and 15 depend on: whether an
// opening and a closing causal are set, and the weighted-price criterion.
struct OpzioniTesto {
  bool causaleApertura = false;
  bool causaleChiusura = false;
  int criterioPonderato = 0;
};

// The text of statement `indice` of a recalculator with these settings.
// Throws std::out_of_range for an index outside the array.
std::string TestoIstruzioneRicalcolo(int indice, const OpzioniTesto& opzioni);

// Every article with stock movements or order lines in the warehouse (an
// article with only order lines has order columns to repair too), an empty and
// a missing extension being the same article.
inline constexpr const char* kArticoliMagazzino =
    "SELECT CODICEARTICOLO, COALESCE(ESTENSIONECODICEART,'') AS ESTENSIONE "
    "FROM MOVMAG "
    "WHERE MAGAZZINO=:MAGAZZINO AND CODICEARTICOLO IS NOT NULL "
    "UNION "
    "SELECT CODICEARTICOLO, COALESCE(ESTENSIONECODICEART,'') AS ESTENSIONE "
    "FROM MOVORD "
    "WHERE MAGAZZINO=:MAGAZZINO AND CODICEARTICOLO IS NOT NULL "
    "ORDER BY 1, 2";

}  // namespace corvan::progmag_sql
