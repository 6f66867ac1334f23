#pragma once
// What TPreMovElab::Analizza compares between a stored movement (MOVMAG) and
// the document it mirrors, one line per comparison in the order they are
// made; the first difference ends the analysis.
//
// Text comparisons are exact on the text form of the values, NULL counting as
// empty text; number comparisons are equal when the values differ by at most
// the tolerance, NULL counting as 0. The price is a number equal to either of
// two forms of the row's net unit price: the three-decimal one the analysis
// selects, and, where the analysis judges a document as the creation writes
// it, the one the creation stores (rounded to the "Decimali" setting), so that
// a pre-movement written a moment ago is found in step.

#include <span>

#include "stock/PreMovClassi.h"

namespace corvan {

struct ConfrontoPreMov {
  enum class Lato { Testa, Riga };              // where the document's value is
  enum class Genere { Testo, Numero, Prezzo };
  enum class Salta { Mai, Corrispettivi, Fatture };  // classes that do not have the pair

  int numero;
  const char* movimento;  // MOVMAG column
  Lato lato;
  const char* documento;  // head or row column, as the analysis statements name it
  Genere genere;
  double tolleranza;      // numbers only
  Salta salta;
};

inline constexpr ConfrontoPreMov kConfrontiPreMov[] = {
    // clang-format off
    //  #  MOVMAG                  against                                  kind                                 tolerance  skipped for
    { 1, "RIFDATADOC",          ConfrontoPreMov::Lato::Testa, "DATADOCUMENTO",    ConfrontoPreMov::Genere::Testo,  0,      ConfrontoPreMov::Salta::Mai},
    { 2, "RIFNUMDOC",           ConfrontoPreMov::Lato::Testa, "NDOCUMENTO",       ConfrontoPreMov::Genere::Testo,  0,      ConfrontoPreMov::Salta::Mai},
    { 3, "CODICECLIENTE",       ConfrontoPreMov::Lato::Testa, "CODICECLIENTE",    ConfrontoPreMov::Genere::Testo,  0,      ConfrontoPreMov::Salta::Mai},
    { 4, "CODICEFORNITORE",     ConfrontoPreMov::Lato::Testa, "CODICEFORNITORE",  ConfrontoPreMov::Genere::Testo,  0,      ConfrontoPreMov::Salta::Corrispettivi},
    { 5, "CODICEVALUTA",        ConfrontoPreMov::Lato::Testa, "DIVISA",           ConfrontoPreMov::Genere::Testo,  0,      ConfrontoPreMov::Salta::Mai},
    { 6, "CAMBIOADOTTATO",      ConfrontoPreMov::Lato::Testa, "CAMBIO",           ConfrontoPreMov::Genere::Numero, 0.009,  ConfrontoPreMov::Salta::Mai},
    { 7, "MOVINVALUTA",         ConfrontoPreMov::Lato::Testa, "MOSTRAINVALUTA",   ConfrontoPreMov::Genere::Testo,  0,      ConfrontoPreMov::Salta::Mai},
    { 8, "RIFNRIGADOC",         ConfrontoPreMov::Lato::Riga,  "NRIGA",            ConfrontoPreMov::Genere::Testo,  0,      ConfrontoPreMov::Salta::Mai},
    { 9, "CODICEARTICOLO",      ConfrontoPreMov::Lato::Riga,  "CODICEARTICOLO",   ConfrontoPreMov::Genere::Testo,  0,      ConfrontoPreMov::Salta::Mai},
    {10, "ESTENSIONECODICEART", ConfrontoPreMov::Lato::Riga,  "ESTENSIONECODICE", ConfrontoPreMov::Genere::Testo,  0,      ConfrontoPreMov::Salta::Mai},
    {11, "QUANTITA",            ConfrontoPreMov::Lato::Riga,  "QUANTITA",         ConfrontoPreMov::Genere::Numero, 0.009,  ConfrontoPreMov::Salta::Mai},
    {12, "PREZZO",              ConfrontoPreMov::Lato::Riga,  "PREZZO",           ConfrontoPreMov::Genere::Prezzo, 0.0009, ConfrontoPreMov::Salta::Mai},
    {13, "PERCONERI",           ConfrontoPreMov::Lato::Riga,  "PERCPROVVIGIONE",  ConfrontoPreMov::Genere::Numero, 0.009,  ConfrontoPreMov::Salta::Mai},
    {14, "NUMEROSERIALE",       ConfrontoPreMov::Lato::Riga,  "SERIALE",          ConfrontoPreMov::Genere::Testo,  0,      ConfrontoPreMov::Salta::Mai},
    {15, "DATASCADENZA",        ConfrontoPreMov::Lato::Riga,  "DATASCADENZA",     ConfrontoPreMov::Genere::Testo,  0,      ConfrontoPreMov::Salta::Mai},
    {16, "PREZZOACQUISTO",      ConfrontoPreMov::Lato::Riga,  "PREZZOACQUISTO",   ConfrontoPreMov::Genere::Numero, 0.009,  ConfrontoPreMov::Salta::Fatture},
    {17, "SCONTOAPPLICATO",     ConfrontoPreMov::Lato::Riga,  "SCONTOAPPLICATO",  ConfrontoPreMov::Genere::Numero, 0.009,  ConfrontoPreMov::Salta::Fatture},
    {18, "RIFMOVORD",           ConfrontoPreMov::Lato::Riga,  "RIFMOVORD",        ConfrontoPreMov::Genere::Testo,  0,      ConfrontoPreMov::Salta::Corrispettivi},
    // clang-format on
};

// True when documents of class `c` have the pair.
inline bool ConfrontoApplicabile(const ConfrontoPreMov& confronto, const ClassePreMov& c) {
  switch (confronto.salta) {
    case ConfrontoPreMov::Salta::Corrispettivi: return !c.corrispettivo;
    case ConfrontoPreMov::Salta::Fatture: return !c.fattura;
    case ConfrontoPreMov::Salta::Mai: return true;
  }
  return true;
}

}  // namespace corvan
