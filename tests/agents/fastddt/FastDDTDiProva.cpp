/*
 * Turns SQL setup and query results into plain text for the tests. Setup text is cut at semicolons
 * and run piece by piece on the fixture's connection, while each dump opens a transaction of its
 * own and reads through it. Head and article row share one formatter that labels values with their
 * column names, so a mismatch shows which column differs; the row list has its own, shorter
 * format.
 */
#include "FastDDTDiProva.h"

#include "db/Statement.h"
#include "db/Transaction.h"

namespace corvan::test {
namespace {

// Each column of the first row as text, "null" for NULL.
std::string Colonne(Database& db, const std::string& sql, const char* separatore) {
  Transaction t(db);
  t.Start();
  Statement s(db, t, sql);
  s.Execute();
  std::string testo;
  // A missing row gives a text of its own, so a comparison fails with a readable difference.
  if (s.Eof()) return "<no row>";
  for (int i = 0; i < s.ColumnCount(); ++i) {
    if (i) testo += separatore;
    testo += s.ColumnName(i) + "=" + (s.IsNull(i) ? std::string("null") : s.AsString(i));
  }
  return testo;
}

}  // namespace

void FastDDTDiProva::Esegui(const std::string& statements) {
  std::size_t da = 0;
  while (da < statements.size()) {
    // The search knows nothing of quotes: a semicolon inside an SQL literal would cut the
    // statement in two, so setup texts must not contain one there.
    std::size_t fine = statements.find(';', da);
    if (fine == std::string::npos) fine = statements.size();
    const std::string sql = statements.substr(da, fine - da);
    // Blank pieces are skipped, so an empty preparation or a trailing semicolon runs nothing.
    if (sql.find_first_not_of(" \n\t") != std::string::npos) Exec(db_, sql);
    da = fine + 1;
  }
}

std::string FastDDTDiProva::Testata(int idDDT) {
  return Colonne(db_,
                 "SELECT ID, LINEA, IIF(DATADOCUMENTO=CURRENT_DATE, 'today', DATADOCUMENTO) AS DATADOCUMENTO, "
                 "NDOCUMENTO, CODICECLIENTE, RAGSOCDEST, INDIRIZZODEST, CAPDEST, CITTADEST, PROVINCIADEST, "
                 "NAZIONEDEST, CAUSALETRASPORTO, DATAINIZIOTRASP, ORAINIZIOTRASP, TRASPORTOACURA, VETTORE, "
                 "PORTO, PESO, COLLI, ASPETTOBENI, SPESETRASPORTO, SPESEIMBALLO, NOTE, LUOGODIPARTENZA, "
                 "FATTURATO, STAMPATO, SCARICATO, TIPODOCUMENTO, CODICEINTESTATARIOFATT, STATOCONTOTERZI, "
                 "GENERARENOTEESENZIONE, CODICEPAGAMENTO, CODICEBANCA, BANCA, CODICEBANCAABI, "
                 "CODICESPORTELLOCAB, NCONTOCORRENTE, AGENTE, OPERATORE, INFO1, PROTOCOLLOESAGENZIAENTRATE, "
                 "SERDOC FROM DDT WHERE ID=" + std::to_string(idDDT),
                 "|");
}

std::string FastDDTDiProva::Righe(int idDDT) {
  Transaction t(db_);
  t.Start();
  Statement s(db_, t,
              "SELECT NRIGA, CODICEARTICOLO, QUANTITAINCIFRE, RIFMOVORD, DESCRIZIONE, NOTE FROM RIGHEDDT "
              "WHERE CODICEDOCUMENTO=" + std::to_string(idDDT) + " ORDER BY NRIGA");
  s.Open();
  std::string testo;
  while (s.Fetch()) {
    for (int i = 0; i < 6; ++i) {
      if (i) testo += ":";
      // NULL becomes an empty field here, not "null" as in Colonne.
      testo += s.IsNull(i) ? std::string() : s.AsString(i);
    }
    testo += "\n";
  }
  return testo;
}

std::string FastDDTDiProva::RigaArticolo(int idDDT, int nriga) {
  return Colonne(db_,
                 "SELECT CODICEDOCUMENTO, NRIGA, CODICEARTICOLO, DESCRIZIONE, NUMERATA, UDM, QUANTITAINCIFRE, "
                 "PREZZOUNITARIO, SCONTO, SCONTO2, SCONTO3, CAST(IMPORTO AS NUMERIC(18,4)) AS IMPORTO, CODIVA, "
                 "PERCPROVVIGIONE, AGENTE, RIFMOVORD, SERIALE, UBICAZIONE, DATASCADENZA, NOTE FROM RIGHEDDT "
                 "WHERE CODICEDOCUMENTO=" + std::to_string(idDDT) + " AND NRIGA=" + std::to_string(nriga),
                 "|");
}

}  // namespace corvan::test
