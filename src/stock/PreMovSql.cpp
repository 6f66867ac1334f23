#include "stock/PreMovSql.h"

namespace corvan {

namespace {

// Unit price less the three discounts, multiplied out, of the row alias `r`.
std::string PrezzoAnalisi(const std::string& r) {
  return "CAST(COALESCE(" + r + ".PREZZOUNITARIO*(1-COALESCE(" + r + ".SCONTO,0)/100)*(1-COALESCE(" + r +
         ".SCONTO2,0)/100)*(1-COALESCE(" + r + ".SCONTO3,0)/100),0) AS DECIMAL(15,3)) AS PREZZO";
}

// The columns after code, extension and quantity, alike in both selections.
// The unit price and its three discounts come last, for the price as the
// creation stores it; being the row's own columns they leave the union's
// merging of equal rows as it was.
std::string ColonneComuniAnalisi(const ClassePreMov& c, const std::string& r) {
  std::string s = PrezzoAnalisi(r) + ", COALESCE(" + r + ".PERCPROVVIGIONE,0) AS PERCPROVVIGIONE, " + r + ".SERIALE, " +
                  r + ".DATASCADENZA";
  if (!c.fattura)
    s += ", COALESCE(" + r + ".SCONTOAPPLICATO,0) AS SCONTOAPPLICATO, COALESCE(" + r +
         ".PREZZOACQUISTO,0) AS PREZZOACQUISTO";
  if (!c.corrispettivo) s += ", " + r + ".RIFMOVORD";
  s += ", " + r + ".PREZZOUNITARIO, " + r + ".SCONTO, " + r + ".SCONTO2, " + r + ".SCONTO3";
  return s;
}

}  // namespace

namespace premov_sql {

std::string TestaDocumento(const ClassePreMov& c) {
  return std::string("SELECT A.LINEA, B.MAGAZZINOCOLLEGATO AS MAGAZZINO, C.CAUPREMAG AS CAUSALE ") + "FROM " +
         c.tabellaTesta + " A " +
         "LEFT JOIN LINEE B ON A.LINEA=B.NOME "
         "LEFT JOIN TIPIDOC C ON A.TIPODOCUMENTO=C.TIPODOCUMENTO "
         "WHERE A.ID=:IDDOC";
}

std::string RigheDaPreMovimentare(const ClassePreMov& c, bool dataMerceDaTesta) {
  const std::string dataMerce =
      dataMerceDaTesta ? std::string("COALESCE(A.") + c.colonnaDataMerce + ",A.DATADOCUMENTO)" : "A.DATADOCUMENTO";
  std::string s = "SELECT A.LINEA, A.DATADOCUMENTO, A.NDOCUMENTO, A.CODICECLIENTE, ";
  s += c.corrispettivo ? "CAST(NULL AS VARCHAR(15)) AS CODICEFORNITORE, " : "A.CODICEFORNITORE, ";
  s += "A.DIVISA, A.CAMBIO, A.MOSTRAINVALUTA, " + dataMerce + " AS DATAMERCE, ";
  s += std::string("B.NRIGA, B.CODICEARTICOLO, B.ESTENSIONECODICE, B.") + c.colonnaQuantita + " AS QUANTITA, ";
  s += "B.PREZZOUNITARIO, B.SCONTO, B.SCONTO2, B.SCONTO3, B.SERIALE, B.DATASCADENZA, ";
  s += c.fattura ? "CAST(NULL AS DOUBLE PRECISION) AS PREZZOACQUISTO, CAST(NULL AS DOUBLE PRECISION) AS SCONTOAPPLICATO, "
                 : "B.PREZZOACQUISTO, B.SCONTOAPPLICATO, ";
  s += "B.PERCPROVVIGIONE, ";
  s += c.corrispettivo ? "CAST(NULL AS INTEGER) AS RIFMOVORD " : "B.RIFMOVORD ";
  s += std::string("FROM ") + c.tabellaTesta + " A ";
  s += std::string("LEFT JOIN ") + c.tabellaRighe + " B ON A.ID=B." + c.colonnaLegame + " ";
  s += "INNER JOIN ANAMAG C ON B.CODICEARTICOLO=C.CODICE AND COALESCE(B.ESTENSIONECODICE,'')=COALESCE(C.ESTENSIONE,'') ";
  s += std::string("WHERE A.ID=:IDDOC AND COALESCE(B.") + c.colonnaQuantita + ",0)<>0 AND COALESCE(C.STATUS,0)<>2";
  if (c.fattura) s += " AND COALESCE(B.DADDT,0)=0";
  s += " ORDER BY B.NRIGA";
  return s;
}

std::string CollegaRiga(const ClassePreMov& c) {
  return std::string("UPDATE ") + c.tabellaRighe + " SET RIFMOVMAG=:RIFMOVMAG WHERE " + c.colonnaLegame +
         "=:IDDOC AND NRIGA=:NRIGA";
}

std::string ScollegaRighe(const ClassePreMov& c) {
  return std::string("UPDATE ") + c.tabellaRighe + " SET RIFMOVMAG=NULL WHERE " + c.colonnaLegame + "=:IDDOC";
}

std::string TestaAnalisi(const ClassePreMov& c) {
  std::string s = "SELECT A.DATADOCUMENTO, A.NDOCUMENTO, A.LINEA, A.TIPODOCUMENTO, A.CODICECLIENTE, ";
  if (!c.corrispettivo) s += "A.CODICEFORNITORE, ";
  s += "A.DIVISA, A.CAMBIO, A.MOSTRAINVALUTA, B.CAUMAG, B.CAUPREMAG, ";
  s += "COALESCE(C.MAGAZZINOCOLLEGATO,CAST(:MAGAZZINOCORRENTE AS INTEGER)) AS MAGAZZINO ";
  s += std::string("FROM ") + c.tabellaTesta + " A ";
  s += "LEFT JOIN TIPIDOC B ON A.TIPODOCUMENTO=B.TIPODOCUMENTO ";
  s += "LEFT JOIN LINEE C ON A.LINEA=C.NOME ";
  s += "WHERE A.ID=:IDDOC";
  return s;
}

std::string RigheAnalisi(const ClassePreMov& c, bool distinte, bool comeCrea) {
  // Article rows. Judged as the creation writes them, they meet the article
  // master with a missing extension equal to an empty one and leave out the
  // rows the creation never pre-moves: quantity 0 (NULL counting as 0) and
  // invoice rows that come from a delivery note.
  std::string articoli = std::string("SELECT A1.NRIGA, A1.CODICEARTICOLO, A1.ESTENSIONECODICE, COALESCE(A1.") +
                         c.colonnaQuantita + ",0) AS QUANTITA, " + ColonneComuniAnalisi(c, "A1") + " FROM " +
                         c.tabellaRighe + " A1 INNER JOIN ANAMAG B1 ON A1.CODICEARTICOLO=B1.CODICE AND " +
                         (comeCrea ? "COALESCE(A1.ESTENSIONECODICE,'')=COALESCE(B1.ESTENSIONE,'')"
                                   : "A1.ESTENSIONECODICE IS NOT DISTINCT FROM B1.ESTENSIONE") +
                         " WHERE A1." + c.colonnaLegame +
                         "=:IDDOC AND A1.CODICEARTICOLO IS NOT NULL AND COALESCE(B1.STATUS,0)<>2";
  if (comeCrea) {
    articoli += std::string(" AND COALESCE(A1.") + c.colonnaQuantita + ",0)<>0";
    if (c.fattura) articoli += " AND COALESCE(A1.DADDT,0)=0";
  }
  std::string s = "SELECT AA.* FROM (" + articoli;
  // Rows with an article line in their description: the creation never
  // writes their movements, so those that exist were written by the
  // management system, and they are judged as it judges them (extension
  // matched exactly, quantity 0 kept), or the check would delete stock it
  // cannot write again.
  if (distinte) {
    s += " UNION SELECT A2.NRIGA, "
         "TRIM(SUBSTRING(A2.DESCRIZIONE FROM 4 FOR 15)) AS CODICEARTICOLO, "
         "TRIM(SUBSTRING(A2.DESCRIZIONE FROM 20 FOR 3)) AS ESTENSIONECODICE, "
         "CASE WHEN SUBSTRING(A2.DESCRIZIONE FROM 26) SIMILAR TO '[0-9]' "
         "THEN CAST(SUBSTRING(A2.DESCRIZIONE FROM 26) AS DECIMAL(15,2)) ELSE 0 END AS QUANTITA, " +
         ColonneComuniAnalisi(c, "A2") + " FROM " + c.tabellaRighe +
         " A2 INNER JOIN ANAMAG B2 ON TRIM(SUBSTRING(A2.DESCRIZIONE FROM 4 FOR 15))=B2.CODICE AND "
         "TRIM(SUBSTRING(A2.DESCRIZIONE FROM 20 FOR 3)) IS NOT DISTINCT FROM B2.ESTENSIONE WHERE A2." +
         c.colonnaLegame + "=:IDDOC AND A2.DESCRIZIONE LIKE '" + std::string(kMascheraDistinta) +
         "' AND COALESCE(B2.STATUS,0)<>2";
  }
  s += ") AA ORDER BY AA.NRIGA";
  return s;
}

}  // namespace premov_sql
}  // namespace corvan
