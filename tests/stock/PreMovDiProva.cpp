/*
 * Fills the test database with documents and movements and reads back what the component under
 * test has stored. A table maps each document kind to its own table and column names, and both the
 * writing of documents and the reading of their links go through it. Writes commit one statement
 * at a time, so other connections see them at once. Movements, links and progressive values are
 * read over a newly opened connection and therefore show committed data only. A separate class
 * holds an uncommitted change open to provoke lock conflicts.
 */
#include "stock/PreMovDiProva.h"

#include <functional>

#include "db/Statement.h"
#include "db/Transaction.h"

namespace corvan::test {
namespace {

// Tables of each kind, written out here rather than taken from the component
// under test.
struct Tabelle {
  const char* linea;
  const char* testa;
  const char* righe;
  // Column of the rows table that holds the ID of the head.
  const char* legame;
  const char* quantita;
  const char* dataMerce;
  // True where the head has no supplier column and the rows have no RIFMOVORD.
  bool corrispettivo;
  // True where the rows have DADDT in place of PREZZOACQUISTO and SCONTOAPPLICATO.
  bool fattura;
};

constexpr Tabelle kTabelle[] = {
    {.linea = "DDT",
     .testa = "DDT",
     .righe = "RIGHEDDT",
     .legame = "CODICEDOCUMENTO",
     .quantita = "QUANTITAINCIFRE",
     .dataMerce = "DATAPARTENZAMERCE",
     .corrispettivo = false,
     .fattura = false},
    {.linea = "DDTCAR",
     .testa = "DDTCAR",
     .righe = "RIGHEDDTCAR",
     .legame = "CODICEDOCUMENTO",
     .quantita = "QUANTITAINCIFRE",
     .dataMerce = "DATAARRIVOMERCE",
     .corrispettivo = false,
     .fattura = false},
    {.linea = "CORRISP",
     .testa = "CORRISP",
     .righe = "RCORRISP",
     .legame = "CODICEDOCUMENTO",
     .quantita = "QUANTITAINCIFRE",
     .dataMerce = "DATAPARTENZAMERCE",
     .corrispettivo = true,
     .fattura = false},
    {.linea = "FATTURE",
     .testa = "FATTURE",
     .righe = "RIGHE",
     .legame = "CODICEFATTURA",
     .quantita = "QUANTITA",
     .dataMerce = "DATAPARTENZAMERCE",
     .corrispettivo = false,
     .fattura = true},
    {.linea = "FATTURECAR",
     .testa = "FATTURECAR",
     .righe = "RIGHEFATTURECAR",
     .legame = "CODICEFATTURA",
     .quantita = "QUANTITA",
     .dataMerce = "DATAARRIVOMERCE",
     .corrispettivo = false,
     .fattura = true},
};

// The match is exact and case-sensitive. The reference points into the constant table, so it stays
// valid for the whole run. An unknown kind throws, which GoogleTest reports as a failure of the
// test that asked for it.
const Tabelle& TabelleDi(const std::string& linea) {
  for (const Tabelle& t : kTabelle)
    if (linea == t.linea) return t;
  throw std::invalid_argument("kind not in the test table: " + linea);
}

// `parametri` binds the values between the preparation of the statement and its execution; it runs
// before this function returns, so callers may capture their locals by reference.
void Scrivi(Database& db, const std::string& sql, const std::function<void(Statement&)>& parametri) {
  Transaction t(db);
  t.Start();
  {
    // The inner block ends the statement before the transaction commits.
    Statement s(db, t, sql);
    parametri(s);
    s.Execute();
  }
  t.Commit();
}

// Picks the setter from the type at compile time, so that only the matching call is compiled for a
// given T. An absent value becomes NULL whatever its type.
template <typename T>
void Opzionale(Statement& s, const char* nome, const std::optional<T>& valore) {
  if (!valore) {
    s.SetNull(nome);
  } else if constexpr (std::is_same_v<T, std::string>) {
    s.SetString(nome, *valore);
  } else if constexpr (std::is_same_v<T, double>) {
    s.SetDouble(nome, *valore);
  } else if constexpr (std::is_same_v<T, int>) {
    s.SetInt32(nome, *valore);
  } else {
    // Reached by every type not named above; here that is Date. A new optional type needs a branch
    // of its own before this one.
    s.SetDate(nome, *valore);
  }
}

}  // namespace

Blocco::Blocco(const DemoDatabases& demo, const std::string& sql) : db_(demo.OpenCompany()) {
  // With no-wait, a row already locked by someone else makes the statement fail at once instead of
  // hanging the test.
  t_ = std::make_unique<Transaction>(db_, TpbSet{Tpb::concurrency, Tpb::nowait});
  t_->Start();
  // The statement goes away with the constructor, but its change stays pending because the
  // transaction, a member, remains open.
  Statement s(db_, *t_, sql);
  s.Execute();
}

// Puts the row back and frees it. The transaction is destroyed before the connection it runs on,
// since members go in reverse order of declaration.
Blocco::~Blocco() { t_->Rollback(); }

// The base class has already been built when this runs, so the two periods of warehouse 2 and the
// rows below are added to its data.
PreMovDiProva::PreMovDiProva() {
  Apertura(2, 1, Giorno(2024, 1, 1));
  Apertura(2, 3, Giorno(2026, 1, 1));
  for (const char* sql : {
           "INSERT INTO LINEE (NOME, MAGAZZINOCOLLEGATO) VALUES ('V', 1)",
           "INSERT INTO LINEE (NOME, MAGAZZINOCOLLEGATO) VALUES ('V2', 2)",
           "INSERT INTO LINEE (NOME, MAGAZZINOCOLLEGATO) VALUES ('VX', NULL)",
           "INSERT INTO TIPIDOC (TIPODOCUMENTO, CAUMAG, CAUPREMAG) VALUES ('TV', 'VEN', 'PSV')",
           "INSERT INTO TIPIDOC (TIPODOCUMENTO, CAUMAG, CAUPREMAG) VALUES ('TA', 'ACQ', 'PCA')",
           "INSERT INTO TIPIDOC (TIPODOCUMENTO, CAUMAG, CAUPREMAG) VALUES ('TSENZA', 'VEN', NULL)",
           "INSERT INTO ANAMAG (CODICE, ESTENSIONE) VALUES ('ART', NULL)",
           "INSERT INTO ANAMAG (CODICE, ESTENSIONE) VALUES ('VUOTA', '')",
           "INSERT INTO ANAMAG (CODICE, ESTENSIONE) VALUES ('VAR', 'ROS')",
           "INSERT INTO ANAMAG (CODICE, ESTENSIONE) VALUES ('VAR', 'BLU')",
           "INSERT INTO ANAMAG (CODICE, ESTENSIONE, STATUS) VALUES ('RITIRATO', NULL, 2)",
       })
    Exec(Db(), sql);
  // Users live in a database of their own, apart from the company's, so they need a second
  // connection.
  Database utenti = Demo().OpenUserDirectory();
  // PELK holds settings as text, with a section named after the company and one key per line. SQL
  // literals have no escape for a line feed, hence ASCII_CHAR(10). The section matches the company
  // "PROVA" that the tests set on the component.
  Exec(utenti,
       "INSERT INTO UTENTI (CODICE, NOMEUTENTE, PWDUTENTE, DITTA, PELK) VALUES (7, 'SETTE', 'x', 'PROVA', "
       "'[PROVA]' || ASCII_CHAR(10) || 'MagazzinoCorrente=4' || ASCII_CHAR(10))");
  Exec(utenti,
       "INSERT INTO UTENTI (CODICE, NOMEUTENTE, PWDUTENTE, DITTA, PELK) VALUES (8, 'OTTO', 'x', 'PROVA', "
       "'[PROVA]' || ASCII_CHAR(10) || 'MagazzinoCorrente=x' || ASCII_CHAR(10))");
}

// Column names and parameter names are built as two parallel lists, so a field added to one must
// be added to the other at the same position and bound under the same condition. Head and rows are
// committed one by one, the head first; an empty `righe` leaves a head without rows.
void PreMovDiProva::Documento(const std::string& linea, const TestaDoc& testa, const std::vector<RigaDoc>& righe) {
  const Tabelle& t = TabelleDi(linea);
  std::string colonne = "ID, LINEA, TIPODOCUMENTO, DATADOCUMENTO, NDOCUMENTO, CODICECLIENTE, DIVISA, CAMBIO, "
                        "MOSTRAINVALUTA, " + std::string(t.dataMerce);
  std::string valori = ":ID, :LINEA, :TIPO, :DATA, :NUMERO, :CLIENTE, :DIVISA, :CAMBIO, :INVALUTA, :DATAMERCE";
  if (!t.corrispettivo) {
    colonne += ", CODICEFORNITORE";
    valori += ", :FORNITORE";
  }
  Scrivi(Db(), std::string("INSERT INTO ") + t.testa + " (" + colonne + ") VALUES (" + valori + ")", [&](Statement& s) {
    s.SetInt32("ID", testa.id);
    s.SetString("LINEA", testa.linea);
    s.SetString("TIPO", testa.tipo);
    s.SetDate("DATA", testa.data);
    s.SetString("NUMERO", testa.numero);
    Opzionale(s, "CLIENTE", testa.cliente);
    Opzionale(s, "DIVISA", testa.divisa);
    Opzionale(s, "CAMBIO", testa.cambio);
    Opzionale(s, "INVALUTA", testa.inValuta);
    Opzionale(s, "DATAMERCE", testa.dataMerce);
    // Same condition as for the column above: for CORRISP the statement has no such parameter to
    // bind.
    if (!t.corrispettivo) Opzionale(s, "FORNITORE", testa.fornitore);
  });

  // The two strings are reused for the rows. Parameter names stay the same for every kind, while
  // the link and quantity columns vary: a DDT uses CODICEDOCUMENTO and QUANTITAINCIFRE, an invoice
  // CODICEFATTURA and QUANTITA.
  colonne = std::string(t.legame) + ", NRIGA, CODICEARTICOLO, ESTENSIONECODICE, DESCRIZIONE, " + t.quantita +
            ", PREZZOUNITARIO, SCONTO, SCONTO2, SCONTO3, PERCPROVVIGIONE, SERIALE, DATASCADENZA, RIFMOVMAG";
  valori = ":DOC, :NRIGA, :CODICE, :ESTENSIONE, :DESCRIZIONE, :QUANTITA, :PREZZO, :S1, :S2, :S3, :PROVV, :SERIALE, "
           ":SCADENZA, :RIFMOVMAG";
  if (!t.fattura) {
    colonne += ", PREZZOACQUISTO, SCONTOAPPLICATO";
    valori += ", :ACQUISTO, :SCONTOAPPLICATO";
  } else {
    colonne += ", DADDT";
    valori += ", :DADDT";
  }
  if (!t.corrispettivo) {
    colonne += ", RIFMOVORD";
    valori += ", :RIFMOVORD";
  }
  // Built once, since the columns depend on the kind and not on the row; fields that a row lacks
  // are bound as NULL.
  const std::string sql = std::string("INSERT INTO ") + t.righe + " (" + colonne + ") VALUES (" + valori + ")";
  for (const RigaDoc& r : righe) {
    Scrivi(Db(), sql, [&](Statement& s) {
      s.SetInt32("DOC", testa.id);
      s.SetInt32("NRIGA", r.nriga);
      Opzionale(s, "CODICE", r.codice);
      Opzionale(s, "ESTENSIONE", r.estensione);
      Opzionale(s, "DESCRIZIONE", r.descrizione);
      Opzionale(s, "QUANTITA", r.quantita);
      Opzionale(s, "PREZZO", r.prezzo);
      Opzionale(s, "S1", r.sconto);
      Opzionale(s, "S2", r.sconto2);
      Opzionale(s, "S3", r.sconto3);
      Opzionale(s, "PROVV", r.provvigione);
      Opzionale(s, "SERIALE", r.seriale);
      Opzionale(s, "SCADENZA", r.scadenza);
      Opzionale(s, "RIFMOVMAG", r.rifMovMag);
      if (!t.fattura) {
        Opzionale(s, "ACQUISTO", r.acquisto);
        Opzionale(s, "SCONTOAPPLICATO", r.scontoApplicato);
      } else {
        Opzionale(s, "DADDT", r.daDdt);
      }
      if (!t.corrispettivo) Opzionale(s, "RIFMOVORD", r.rifMovOrd);
    });
  }
}

void PreMovDiProva::MovimentoDocumento(int id, int idDoc, const std::string& serie, const std::string& causale,
                                       int magazzino, const std::string& codice,
                                       const std::optional<std::string>& estensione, double quantita, int nriga) {
  // Writes to MOVMAG alone and leaves out customer, price and the document's number and date, so
  // such a movement is enough for finding or cancelling by document but not a full mirror of a
  // row. The document's own RIFMOVMAG is not set here.
  Scrivi(Db(),
         "INSERT INTO MOVMAG (ID, MAGAZZINO, CAUSALE, DATA, RIFIDDOC, RIFLINEADOC, RIFNRIGADOC, CODICEARTICOLO, "
         "ESTENSIONECODICEART, QUANTITA) VALUES (:ID, :MAGAZZINO, :CAUSALE, :DATA, :DOC, :SERIE, :NRIGA, :CODICE, "
         ":ESTENSIONE, :QUANTITA)",
         [&](Statement& s) {
           s.SetInt32("ID", id);
           s.SetInt32("MAGAZZINO", magazzino);
           s.SetString("CAUSALE", causale);
           s.SetDate("DATA", kDataDocumento);
           s.SetInt32("DOC", idDoc);
           s.SetString("SERIE", serie);
           s.SetInt32("NRIGA", nriga);
           s.SetString("CODICE", codice);
           Opzionale(s, "ESTENSIONE", estensione);
           s.SetDouble("QUANTITA", quantita);
         });
}

std::vector<RigaLetta> PreMovDiProva::MovimentiDocumento(int idDoc) {
  Database altra = Demo().OpenCompany();
  Transaction t(altra);
  t.Start();
  std::vector<RigaLetta> righe;
  {
    // Selecting every column lets a comparison of two readings notice a change anywhere in the
    // row, and the fixed order by ID makes the two lists comparable.
    Statement s(altra, t, "SELECT * FROM MOVMAG WHERE RIFIDDOC = :DOC ORDER BY ID");
    s.SetInt32("DOC", idDoc);
    for (s.Execute(); !s.Eof(); s.Fetch()) {
      RigaLetta riga;
      // NULL is kept apart from empty text, so a change from one to the other shows up as a
      // difference.
      for (int c = 0; c < s.ColumnCount(); ++c)
        riga[s.ColumnName(c)] = s.IsNull(c) ? Valore() : Valore(s.AsString(c));
      righe.push_back(std::move(riga));
    }
  }
  t.Commit();
  return righe;
}

// Rows without a link stay in the map with nullopt, so a missing key means that the row itself
// doesn't exist. If two rows shared an NRIGA, the one read last would win.
std::map<int, std::optional<long long>> PreMovDiProva::Collegamenti(const std::string& linea, int idDoc) {
  const Tabelle& tab = TabelleDi(linea);
  Database altra = Demo().OpenCompany();
  Transaction t(altra);
  t.Start();
  std::map<int, std::optional<long long>> collegamenti;
  {
    Statement s(altra, t,
                std::string("SELECT NRIGA, RIFMOVMAG FROM ") + tab.righe + " WHERE " + tab.legame + " = :DOC");
    s.SetInt32("DOC", idDoc);
    for (s.Execute(); !s.Eof(); s.Fetch())
      collegamenti[s.AsInteger(0)] = s.IsNull(1) ? std::nullopt : std::optional<long long>(s.AsInt64(1));
  }
  t.Commit();
  return collegamenti;
}

std::string PreMovDiProva::ValoreProgressivo(const std::string& colonna, int magazzino, int apertura,
                                             const std::string& codice) {
  Database altra = Demo().OpenCompany();
  Transaction t(altra);
  t.Start();
  std::string valore;
  {
    // A column name can't be a bound parameter, so it is joined into the text; the search values
    // are bound.
    Statement s(altra, t,
                "SELECT " + colonna +
                    " FROM PROGMAG WHERE MAGAZZINO = :M AND IDAPERTURA = :A AND CODICE = :C "
                    "AND COALESCE(ESTENSIONE, '') = ''");
    s.SetInt32("M", magazzino);
    s.SetInt32("A", apertura);
    s.SetString("C", codice);
    s.Execute();
    // The text "(no row)" lets a test tell a missing progressive from one that holds a value.
    valore = s.Eof() ? "(no row)" : s.AsString(0);
  }
  t.Commit();
  return valore;
}

long long PreMovDiProva::Generatore() {
  // A step of 0 reads the generator without advancing it, and RDB$DATABASE has exactly one row, so
  // one value comes back. Generators stand outside transactions: numbers drawn by work that was
  // rolled back still count here.
  return std::stoll(QueryText(Db(), "SELECT GEN_ID(IDMOVMAGCOUNTER, 0) FROM RDB$DATABASE"));
}

}  // namespace corvan::test
