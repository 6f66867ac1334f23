/*
 * Maps a document kind code to the table, column and flag set from which the pre-movement
 * statements are built, by a linear search of a constant table.
 */
#include "stock/PreMovClassi.h"

namespace corvan {

namespace {

// Entries are positional, so they must follow the field order of ClassePreMov; the last two values
// are corrispettivo and fattura.
constexpr ClassePreMov kClassi[] = {
    {1, "DDT", "DDT", "RIGHEDDT", "CODICEDOCUMENTO", "QUANTITAINCIFRE", "CriteriDataPartenza", "DATAPARTENZAMERCE",
     false, false},
    {2, "DDTCAR", "DDTCAR", "RIGHEDDTCAR", "CODICEDOCUMENTO", "QUANTITAINCIFRE", "CriteriDataArrivo", "DATAARRIVOMERCE",
     false, false},
    {3, "CORRISP", "CORRISP", "RCORRISP", "CODICEDOCUMENTO", "QUANTITAINCIFRE", "CriteriDataPartenza",
     "DATAPARTENZAMERCE", true, false},
    {4, "FATTURE", "FATTURE", "RIGHE", "CODICEFATTURA", "QUANTITA", "CriteriDataPartenza", "DATAPARTENZAMERCE", false,
     true},
    {5, "FATTURECAR", "FATTURECAR", "RIGHEFATTURECAR", "CODICEFATTURA", "QUANTITA", "CriteriDataArrivo",
     "DATAARRIVOMERCE", false, true},
};

}  // namespace

// The pointer refers to static storage, so callers may keep it and must not free it.
const ClassePreMov* TrovaClassePreMov(std::string_view Linea) {
  for (const ClassePreMov& c : kClassi)
    if (Linea == c.linea) return &c;
  return nullptr;
}

}  // namespace corvan
