#pragma once
// The demo databases for the fast delivery note: user MARIO (1) on company
// DEMO, whose settings turn scanned codes to upper case, fill transport data
// from the order and take transport costs from the carrier for port "A".
// Helpers dump a note's head and rows as text, NULL written "null", so one
// comparison asserts every column.

#include <string>

#include "agents/fastddt/FastDDTBodies.h"
#include "db/Database.h"
#include "support/DemoDatabases.h"

namespace corvan::test {

class FastDDTDiProva {
 public:
  FastDDTDiProva() : db_(demo_.OpenCompany()) {}

  static TFastDDTInputDocRequest InputDoc(const std::string& serDoc) {
    TFastDDTInputDocRequest r(serDoc);
    r.UtenteId = 1;
    r.Ditta = "DEMO";
    return r;
  }
  static TFastDDTInputDocCreaDDTRequest CreaDDT(const std::string& serDoc) {
    TFastDDTInputDocCreaDDTRequest r(serDoc);
    r.UtenteId = 1;
    r.Ditta = "DEMO";
    return r;
  }

  // Statements separated by ";", each committed on its own.
  void Esegui(const std::string& statements);
  std::string Valore(const std::string& sql) { return QueryText(db_, sql); }
  int Conta(const std::string& sql) { return std::stoi(QueryText(db_, sql)); }

  // "COLUMN=value" of every column the new head stores, "|" between them;
  // DATADOCUMENTO is written "today" when it is the database's date.
  std::string Testata(int idDDT);
  // One line per row, "NRIGA:CODICEARTICOLO:QUANTITA:RIFMOVORD:DESCRIZIONE:NOTE".
  std::string Righe(int idDDT);
  // Every column an article row stores, "|" between them.
  std::string RigaArticolo(int idDDT, int nriga);

  Database& Db() { return db_; }

 protected:
  DemoDatabases demo_;
  Database db_;
};

}  // namespace corvan::test
