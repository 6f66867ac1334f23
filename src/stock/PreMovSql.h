#pragma once
// The statements of TPreMovElab for each kind of document (stock/PreMovClassi.h).
// Table and column names come only from the kinds' table, never from a
// caller; every value is a named parameter.

#include <string>

#include "stock/PreMovClassi.h"

namespace corvan {

namespace premov_sql {

// Series, its linked warehouse and the type's pre-movement causal of a head.
std::string TestaDocumento(const ClassePreMov& c);
// The head with each eligible row (article known and not retired, quantity
// not zero, invoices: not from a DDT), by NRIGA. `dataMerceDaTesta`: the goods
// date is the head's departure or arrival date when set, else the document date.
std::string RigheDaPreMovimentare(const ClassePreMov& c, bool dataMerceDaTesta);
// Links a row to its pre-movement.
std::string CollegaRiga(const ClassePreMov& c);
// Clears the links of every row of the document.
std::string ScollegaRighe(const ClassePreMov& c);

inline constexpr const char* kNuovoIdMovMag = "SELECT GEN_ID(IDMOVMAGCOUNTER,1) AS VALORE FROM RDB$DATABASE";

inline constexpr const char* kInserisciPreMovimento =
    "INSERT INTO MOVMAG(ID, MAGAZZINO, CAUSALE, DATA, NOMEOPERAZIONE, RIFIDDOC, RIFLINEADOC, RIFDATADOC, RIFNUMDOC, "
    "RIFNRIGADOC, CODICECLIENTE, CODICEFORNITORE, CODICEARTICOLO, ESTENSIONECODICEART, QUANTITA, PREZZO, "
    "DATAREGISTRAZIONE, CODICEVALUTA, CAMBIOADOTTATO, PREZZOACQUISTO, SCONTOAPPLICATO, NUMEROSERIALE, DATASCADENZA, "
    "MOVINVALUTA, PERCONERI, RIFMOVORD) "
    "VALUES(:ID, :MAGAZZINO, :CAUSALE, :DATA, :NOMEOPERAZIONE, :RIFIDDOC, :RIFLINEADOC, :RIFDATADOC, :RIFNUMDOC, "
    ":RIFNRIGADOC, :CODICECLIENTE, :CODICEFORNITORE, :CODICEARTICOLO, :ESTENSIONECODICEART, :QUANTITA, :PREZZO, "
    "CURRENT_DATE, :CODICEVALUTA, :CAMBIOADOTTATO, :PREZZOACQUISTO, :SCONTOAPPLICATO, :NUMEROSERIALE, :DATASCADENZA, "
    ":MOVINVALUTA, :PERCONERI, :RIFMOVORD)";

// The document's pre-movements on every warehouse.
inline constexpr const char* kPreMovimentiDocumento =
    "SELECT ID, MAGAZZINO, CODICEARTICOLO, ESTENSIONECODICEART "
    "FROM MOVMAG "
    "WHERE RIFIDDOC=:IDDOC AND RIFLINEADOC=:LINEA AND CAUSALE=:CAUSALE "
    "ORDER BY CODICEARTICOLO, ESTENSIONECODICEART";

inline constexpr const char* kCancellaMovMag = "DELETE FROM MOVMAG WHERE ID=:ID";

// The head as the analysis compares it, with both causals of its type and
// its warehouse (the series' linked one, else :MAGAZZINOCORRENTE).
std::string TestaAnalisi(const ClassePreMov& c);

// The movements of the document under one causal on one warehouse, by row.
inline constexpr const char* kMovimentiAnalisi =
    "SELECT RIFDATADOC, RIFNUMDOC, RIFNRIGADOC, CODICECLIENTE, CODICEFORNITORE, CODICEARTICOLO, ESTENSIONECODICEART, "
    "QUANTITA, PREZZO, CODICEVALUTA, CAMBIOADOTTATO, MOVINVALUTA, PREZZOACQUISTO, PERCONERI, NUMEROSERIALE, "
    "RIFMOVORD, DATASCADENZA, SCONTOAPPLICATO "
    "FROM MOVMAG "
    "WHERE RIFIDDOC=:IDDOC AND RIFLINEADOC=:LINEA AND CAUSALE=:CAUSALE AND MAGAZZINO=:MAGAZZINO "
    "ORDER BY RIFNRIGADOC";

// The rows the analysis compares: article rows and, with `distinte`, rows
// that carry an article line in their description; known articles not
// retired, by NRIGA. `comeCrea`: the article rows the creation would write,
// judged as it writes them (see the definition); without it, every article
// row of the document, its extension matched exactly. Each row also carries
// PREZZOUNITARIO, SCONTO, SCONTO2 and SCONTO3 after the compared columns.
std::string RigheAnalisi(const ClassePreMov& c, bool distinte, bool comeCrea = true);

// Description of a row standing for an article line: "***", a 15-character
// code, "*", a 3-character extension, "***", then the quantity.
inline constexpr std::string_view kMascheraDistinta = "***_______________*___***%";
static_assert(kMascheraDistinta.size() == 26);

}  // namespace premov_sql
}  // namespace corvan
