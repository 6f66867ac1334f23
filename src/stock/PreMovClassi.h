#pragma once
// The five kinds of document whose rows move stock through pre-movements (the
// statements of TPreMovElab built for each of them: stock/PreMovSql.h). A kind is named by its
// code ("DDT", "DDTCAR", "CORRISP", "FATTURE", "FATTURECAR"), compared with
// letter case. Table and column names come only from the table below, never
// from a caller; every value is a named parameter.

#include <string>
#include <string_view>

namespace corvan {

struct ClassePreMov {
  int numero;                    // 1..5
  const char* linea;             // the kind code
  const char* tabellaTesta;      // head table, ID the document id
  const char* tabellaRighe;      // row table
  const char* colonnaLegame;     // row column holding the head's ID
  const char* colonnaQuantita;   // row quantity
  const char* criterioData;      // TABX setting choosing the goods date
  const char* colonnaDataMerce;  // head column of the goods date
  bool corrispettivo;            // no supplier on the head, no order reference on the rows
  bool fattura;                  // no purchase price or applied discount on the rows; rows from a DDT (DADDT) move nothing
};

// The class of `Linea`; nullptr for any other text (class 0).
const ClassePreMov* TrovaClassePreMov(std::string_view Linea);

}  // namespace corvan
