// Document pre-movements through TPreMovElab against the same statements by hand.
//
//   premov_bench fill COMPANY.FDB        fills an empty company database
//   premov_bench run COMPANY.FDB [SCALE] measures (SCALE multiplies the repetitions)
//   premov_bench sql                     prints the statements, one a line, "?" for parameters
//
// Delivery notes of 10, 100 and 1,000 rows, one article each (every article
// with a few movements of its own). For each note, in turn: Analizza (the
// pre-movements mirror the note, so every row is compared), Azzera, Crea
// through the component; then the same three by hand: the very same statement
// texts prepared once per operation through the database layer's Statement,
// the same parameters and columns, the same TABX reads, and the progressives
// recalculated with the same TRicalcolatoreProgressivi (the recalculation has
// its own benchmark, bench/ricalcolo.sh). Each operation commits as the
// component does. Median of the repetitions.
//
// bench/premov.sh builds the database, runs this and shows the plans.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/Date.h"
#include "db/Database.h"
#include "db/NamedSql.h"
#include "db/Statement.h"
#include "db/archivio/TTabXAccess.h"
#include "db/Transaction.h"
#include "db/archivio/Transazioni.h"
#include "stock/PreMovClassi.h"
#include "stock/PreMovSql.h"
#include "stock/TPreMovElab.h"
#include "stock/TRicalcolatoreProgressivi.h"
#include "tools/CommandLine.h"

using namespace corvan;
using Clock = std::chrono::steady_clock;
namespace q = premov_sql;

namespace {

// Crea inserts one pre-movement per row, so these sizes also set how many pre-movements each
// operation handles: 10, 100 or 1,000.
const int kDocumenti[] = {10, 100, 1000};  // rows; also the document id
// One opening, then purchases and sales in turn: APE, ACQ, VEN, ACQ, VEN. Riempi dates movement m
// in month 3 + m, so with 5 they run from March to July 2025, and a value above 10 would pass
// December.
constexpr int kMovimentiArticolo = 5;

// Pads to five digits: 1 gives PM00001 and 1110 gives PM01110, the last one Riempi makes.
std::string Codice(int i) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "PM%05d", i);
  return buffer;
}

// Prepares the text anew at each call, so it suits statements run once; the loops in Riempi keep
// their own prepared ones. It leaves the commit to the caller.
void Esegui(Database& db, Transaction& t, const std::string& testo) {
  Statement s(db, t, testo);
  s.Execute();
}

void Riempi(const std::string& file) {
  Database db = OpenAsAdministrator(file);
  Transaction t(db);
  t.Start();
  for (const char* riga : {
           "INSERT INTO TABX (CODICE, NOME, TESTO) VALUES (1, 'CausaleApertura', 'APE')",
           "INSERT INTO TABX (CODICE, NOME, TESTO) VALUES (2, 'CausaleChiusura', 'CHI')",
           "INSERT INTO TABX (CODICE, NOME, TESTO) VALUES (3, 'CriteriDataPartenza', '1')",
           "INSERT INTO TABX (CODICE, NOME, TESTO) VALUES (4, 'Decimali', '3')",
           "INSERT INTO APERTUREMAG (MAGAZZINO, IDAPERTURA, DATAAPERTURA) VALUES (1, 1, DATE '2025-01-01')",
           "INSERT INTO CAUMAG1 VALUES ('APE', 'Apertura', 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)",
           "INSERT INTO CAUMAG1 VALUES ('ACQ', 'Acquisto', 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1)",
           "INSERT INTO CAUMAG1 VALUES ('VEN', 'Vendita', -1, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1)",
           "INSERT INTO CAUMAG1 VALUES ('PSV', 'Prescarico', 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0)",
           "INSERT INTO LINEE (NOME, MAGAZZINOCOLLEGATO) VALUES ('V', 1)",
           "INSERT INTO TIPIDOC (TIPODOCUMENTO, LINEA, CAUMAG, CAUPREMAG) VALUES ('TV', 'V', 'VEN', 'PSV')",
       })
    Esegui(db, t, riga);
  Statement articolo(db, t, "INSERT INTO ANAMAG (CODICE, ESTENSIONE) VALUES (:CODICE, NULL)");
  Statement mov(db, t,
                "INSERT INTO MOVMAG (ID, MAGAZZINO, CAUSALE, DATA, CODICEARTICOLO, QUANTITA, PREZZO) "
                "VALUES (GEN_ID(IDMOVMAGCOUNTER, 1), 1, :CAUSALE, :DATA, :CODICE, 5, 2)");
  Statement testa(db, t,
                  "INSERT INTO DDT (ID, LINEA, TIPODOCUMENTO, DATADOCUMENTO, NDOCUMENTO, CODICECLIENTE, "
                  "DATAPARTENZAMERCE, DIVISA, CAMBIO, MOSTRAINVALUTA) "
                  "VALUES (:ID, 'V', 'TV', DATE '2026-03-10', :ID, 'C001', DATE '2026-03-11', 1, 1, 0)");
  Statement riga(db, t,
                 "INSERT INTO RIGHEDDT (CODICEDOCUMENTO, NRIGA, CODICEARTICOLO, QUANTITAINCIFRE, PREZZOUNITARIO, "
                 "SCONTO, SCONTO2, PERCPROVVIGIONE, PREZZOACQUISTO, SCONTOAPPLICATO, SERIALE, RIFMOVORD) "
                 "VALUES (:DOC, :NRIGA, :CODICE, :QUANTITA, 12.5, 10, 5, 3, 8, 2, 'SN', :NRIGA)");
  int articoli = 0;
  for (int righe : kDocumenti) {
    testa.SetInt32("ID", righe);
    testa.Execute();
    for (int n = 1; n <= righe; ++n) {
      const std::string codice = Codice(++articoli);
      articolo.SetString("CODICE", codice);
      articolo.Execute();
      for (int m = 0; m < kMovimentiArticolo; ++m) {
        mov.SetString("CAUSALE", m == 0 ? "APE" : m % 2 ? "ACQ" : "VEN");
        mov.SetDate("DATA", Date{2025, 3 + m, 1});
        mov.SetString("CODICE", codice);
        mov.Execute();
      }
      riga.SetInt32("DOC", righe);
      riga.SetInt32("NRIGA", n);
      riga.SetString("CODICE", codice);
      riga.SetDouble("QUANTITA", 1 + n % 4);
      riga.Execute();
    }
  }
  t.Commit();

  // Index statistics as a running database would have them after the load.
  Transaction ts(db);
  ts.Start();
  std::vector<std::string> indici;
  {
    Statement s(db, ts, "SELECT TRIM(RDB$INDEX_NAME) FROM RDB$INDICES WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0");
    for (s.Execute(); !s.Eof(); s.Fetch()) indici.push_back(s.AsString(0));
  }
  for (const std::string& indice : indici) Esegui(db, ts, "SET STATISTICS INDEX \"" + indice + "\"");
  ts.Commit();
  std::printf("filled %s: %d articles, %d movements\n", file.c_str(), articoli, articoli * kMovimentiArticolo);
}

double Secondi(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// An exception from the work passes straight through, so a failed operation yields no time and
// ends the run in main.
double Misura(const std::function<void()>& lavoro) {
  auto inizio = Clock::now();
  lavoro();
  return Secondi(Clock::now() - inizio);
}

// Takes its own copy, so the caller's samples keep their order. With an even count it returns the
// upper of the two middle values: 1, 2, 3, 4 gives 3.
double Mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// nearbyint follows the current rounding mode, by default halves to the even neighbour: 10.6875 at
// 3 decimals becomes 10687.5, then 10688, hence 10.688.
double Arrotonda(double valore, int decimali) {
  const double scala = std::pow(10.0, decimali);
  return std::nearbyint(valore * scala) / scala;
}

// The three operations written by hand for a delivery note on series V.
class AMano {
 public:
  // Keeps a reference and a pointer to the database, which must outlive this object; Run declares
  // it after the database for that reason.
  explicit AMano(Database& db) : db_(db) { tabx_.SetDatabase(&db); }

  // Returns 1 when the pre-movements match the note's rows one for one, and 0 at the first
  // difference or when either side has more. It only reads, so there is nothing to commit.
  int Analizza(int id) {
    const ClassePreMov& c = *TrovaClassePreMov("DDT");
    auto t = NuovaTransazione(db_);
    Statement testa(db_, *t, q::TestaAnalisi(c));
    testa.SetInt32("IDDOC", id);
    testa.SetInt32("MAGAZZINOCORRENTE", 1);
    testa.Execute();
    const std::string causale = testa.AsString("CAUPREMAG");
    Statement mov(db_, *t, q::kMovimentiAnalisi);
    mov.SetInt32("IDDOC", id);
    mov.SetString("LINEA", testa.AsString("LINEA"));
    mov.SetString("CAUSALE", causale);
    mov.SetInt32("MAGAZZINO", testa.AsInteger("MAGAZZINO"));
    mov.Execute();
    // The second parameter is read only when the first is "1", so the number of TABX reads depends
    // on the settings.
    const bool distinte =
        tabx_.LeggiParametro("AbilitaDistinte", false) == "1" && tabx_.LeggiParametro("DisabilitaDistinteDDT", false) != "1";
    Statement righe(db_, *t, q::RigheAnalisi(c, distinte));
    righe.SetInt32("IDDOC", id);
    righe.Execute();
    // Head: 0 DATADOCUMENTO 1 NDOCUMENTO 4 CODICECLIENTE 5 CODICEFORNITORE 6 DIVISA 7 CAMBIO 8 MOSTRAINVALUTA.
    // Movements: 0 RIFDATADOC 1 RIFNUMDOC 2 RIFNRIGADOC 3 CODICECLIENTE 4 CODICEFORNITORE 5 CODICEARTICOLO
    // 6 ESTENSIONECODICEART 7 QUANTITA 8 PREZZO 9 CODICEVALUTA 10 CAMBIOADOTTATO 11 MOVINVALUTA
    // 12 PREZZOACQUISTO 13 PERCONERI 14 NUMEROSERIALE 15 RIFMOVORD 16 DATASCADENZA 17 SCONTOAPPLICATO.
    // Rows: 0 NRIGA 1 CODICEARTICOLO 2 ESTENSIONECODICE 3 QUANTITA 4 PREZZO 5 PERCPROVVIGIONE 6 SERIALE
    // 7 DATASCADENZA 8 SCONTOAPPLICATO 9 PREZZOACQUISTO 10 RIFMOVORD.
    auto vicini = [](double a, double b, double t) { return std::fabs(a - b) <= t; };
    // Both cursors advance together, so the two statements must return their rows in the same
    // order; a pair out of step fails on the row number.
    for (; !righe.Eof(); righe.Fetch(), mov.Fetch()) {
      if (mov.Eof()) return 0;
      // Codes, dates and flags are compared as text, amounts within a tolerance. The price has the
      // tighter one, 0.0009: rounding to three decimals moves a price by at most 0.0005, so it
      // still passes. Only a full match reads every row, which is why Run checks for 1.
      if (mov.AsString(0) != testa.AsString(0) || mov.AsString(1) != testa.AsString(1) ||
          mov.AsString(3) != testa.AsString(4) || mov.AsString(4) != testa.AsString(5) ||
          mov.AsString(9) != testa.AsString(6) || !vicini(mov.AsDouble(10), testa.AsDouble(7), 0.009) ||
          mov.AsString(11) != testa.AsString(8) || mov.AsString(2) != righe.AsString(0) ||
          mov.AsString(5) != righe.AsString(1) || mov.AsString(6) != righe.AsString(2) ||
          !vicini(mov.AsDouble(7), righe.AsDouble(3), 0.009) || !vicini(mov.AsDouble(8), righe.AsDouble(4), 0.0009) ||
          !vicini(mov.AsDouble(13), righe.AsDouble(5), 0.009) || mov.AsString(14) != righe.AsString(6) ||
          mov.AsString(16) != righe.AsString(7) || !vicini(mov.AsDouble(12), righe.AsDouble(9), 0.009) ||
          !vicini(mov.AsDouble(17), righe.AsDouble(8), 0.009) || mov.AsString(15) != righe.AsString(10))
        return 0;
    }
    // Movements left over after the last row also count as a difference.
    return mov.Eof() ? 1 : 0;
  }

  // Deletes the note's pre-movements, recalculates their articles and unlinks the rows in a single
  // transaction, so the progressives and the links change together with the movements.
  void Azzera(int id) {
    const ClassePreMov& c = *TrovaClassePreMov("DDT");
    auto t = TransazioneConcorrente(db_);
    Statement testa(db_, *t, q::TestaDocumento(c));
    testa.SetInt32("IDDOC", id);
    testa.Execute();
    Statement premov(db_, *t, q::kPreMovimentiDocumento);
    premov.SetInt32("IDDOC", id);
    premov.SetString("LINEA", testa.AsString("LINEA"));
    premov.SetString("CAUSALE", testa.AsString("CAUSALE"));
    // Ids and articles are gathered first, so the cursor on the pre-movements has reached its end
    // before the first of them is deleted.
    std::vector<std::pair<long long, std::pair<std::string, std::string>>> righe;
    for (premov.Execute(); !premov.Eof(); premov.Fetch())
      righe.push_back({premov.AsInt64(0), {premov.AsString(2), premov.AsString(3)}});
    Statement cancella(db_, *t, q::kCancellaMovMag);
    TRicalcolatoreProgressivi ricalcolo(db_, *t);
    // The warehouse is fixed at 1, while Crea takes it from the head; this holds for the notes
    // Riempi writes.
    ricalcolo.ImpostaMagazzinoPeriodo(1, Date::Today());
    for (const auto& [mid, articolo] : righe) {
      cancella.SetInt64("ID", mid);
      cancella.Execute();
      ricalcolo.AggiungiArticolo(articolo.first, articolo.second);
    }
    // Comes after the last deletion and in the same transaction, so the totals no longer include
    // the deleted movements.
    ricalcolo.Calcola(false);
    // One execution covers the whole document, whereas Crea links its rows one at a time.
    Statement scollega(db_, *t, q::ScollegaRighe(c));
    scollega.SetInt32("IDDOC", id);
    scollega.Execute();
    t->Commit();
  }

  // Expects the note without pre-movements, as Azzera leaves it. Head values are set once and kept
  // for every insert; the loop changes only what differs from row to row.
  void Crea(int id) {
    const ClassePreMov& c = *TrovaClassePreMov("DDT");
    auto t = TransazioneConcorrente(db_);
    Statement testa(db_, *t, q::TestaDocumento(c));
    testa.SetInt32("IDDOC", id);
    testa.Execute();
    const std::string causale = testa.AsString("CAUSALE");
    const int magazzino = testa.AsInteger("MAGAZZINO");
    // Any text other than "0" turns the criterion on.
    const bool criterio = tabx_.LeggiParametro("CriteriDataPartenza", false) != "0";
    Statement righe(db_, *t, q::RigheDaPreMovimentare(c, criterio));
    righe.SetInt32("IDDOC", id);
    righe.Execute();
    // Throws if the parameter is not a number, which ends the run through main.
    const int decimali = std::stoi(tabx_.LeggiParametro("Decimali", false));
    Statement gen(db_, *t, q::kNuovoIdMovMag);
    Statement ins(db_, *t, q::kInserisciPreMovimento);
    Statement col(db_, *t, q::CollegaRiga(c));
    TRicalcolatoreProgressivi ricalcolo(db_, *t);
    ricalcolo.ImpostaMagazzinoPeriodo(magazzino, Date::Today());
    ins.SetInt32("MAGAZZINO", magazzino);
    ins.SetString("CAUSALE", causale);
    ins.SetInt32("RIFIDDOC", id);
    // The head's fields are repeated on the rows, so they are read from the first one before the
    // loop; the document must have at least one row.
    ins.SetDate("DATA", righe.AsDate(8));
    ins.SetString("NOMEOPERAZIONE", "DDT " + righe.AsString(2));
    ins.SetString("RIFLINEADOC", righe.AsString(0));
    ins.SetDate("RIFDATADOC", righe.AsDate(1));
    ins.SetString("RIFNUMDOC", righe.AsString(2));
    ins.SetString("CODICECLIENTE", righe.AsString(3));
    ins.SetNull("CODICEFORNITORE");
    ins.SetInt32("CODICEVALUTA", righe.AsInteger(5));
    ins.SetDouble("CAMBIOADOTTATO", righe.AsDouble(6));
    ins.SetInt32("MOVINVALUTA", righe.AsInteger(7));
    // Rows: 9 NRIGA 10 CODICEARTICOLO 11 ESTENSIONECODICE 12 QUANTITA 13 PREZZOUNITARIO 14..16 SCONTO..3
    // 17 SERIALE 18 DATASCADENZA 19 PREZZOACQUISTO 20 SCONTOAPPLICATO 21 PERCPROVVIGIONE 22 RIFMOVORD.
    for (; !righe.Eof(); righe.Fetch()) {
      // The id is drawn before the insert because the link to the document row needs it too.
      // Closing the statement makes it ready for the next row.
      gen.Execute();
      const long long mid = gen.AsInt64(0);
      gen.Close();
      ins.SetInt64("ID", mid);
      ins.SetInt32("RIFNRIGADOC", righe.AsInteger(9));
      ins.SetString("CODICEARTICOLO", righe.AsString(10));
      // The filled articles have no extension, hence NULL here and an empty text for the
      // recalculation below.
      ins.SetNull("ESTENSIONECODICEART");
      ins.SetDouble("QUANTITA", righe.AsDouble(12));
      const double s1 = righe.AsDouble(14), s2 = righe.AsDouble(15), s3 = righe.AsDouble(16);
      // Each discount applies to what the previous ones left. With 10, 5 and 0: 10, then 10 + 90 *
      // 5 / 100 = 14.5, then 14.5 again; 12.5 less 14.5% is 10.6875, stored as 10.688 with three
      // decimals.
      double d = s1;
      d = d + (100 - d) * s2 / 100;
      d = d + (100 - d) * s3 / 100;
      const double lordo = righe.AsDouble(13);
      ins.SetDouble("PREZZO", Arrotonda(lordo - lordo * d / 100, decimali));
      ins.SetDouble("PREZZOACQUISTO", righe.AsDouble(19));
      ins.SetDouble("SCONTOAPPLICATO", righe.AsDouble(20));
      ins.SetString("NUMEROSERIALE", righe.AsString(17));
      ins.SetNull("DATASCADENZA");
      ins.SetDouble("PERCONERI", righe.AsDouble(21));
      ins.SetInt32("RIFMOVORD", righe.AsInteger(22));
      ins.Execute();
      ricalcolo.AggiungiArticolo(righe.AsString(10), "");
      col.SetInt64("RIFMOVMAG", mid);
      col.SetInt32("IDDOC", id);
      col.SetInt32("NRIGA", righe.AsInteger(9));
      col.Execute();
    }
    // Articles are only queued in the loop; recalculating after the last insert lets the totals
    // take in all the new movements.
    ricalcolo.Calcola(false);
    t->Commit();
  }

 private:
  Database& db_;
  TTabXAccess tabx_;
};

void Run(const std::string& file, int scala) {
  Database db = OpenAsAdministrator(file);
  TPreMovElab componente;
  componente.SetDatabase(&db);
  componente.ImpostaMagazzinoCorrente(1);
  AMano aMano(db);

  std::printf("delivery note of N rows: component against the same statements by hand (median ms)\n");
  std::printf("  %-9s %6s %12s %12s %8s %14s\n", "operation", "rows", "component", "by hand", "ratio", "comp. us/row");
  for (int righe : kDocumenti) {
    const int ripetizioni = std::max(3, scala * (righe >= 1000 ? 5 : righe >= 100 ? 11 : 31));
    std::vector<double> tc[3], tm[3];
    int esito = 0;
    // Warm-up: pre-movements in place, statements and pages cached.
    componente.Azzera("DDT", righe);
    componente.Crea("DDT", righe);
    aMano.Analizza(righe);
    for (int i = 0; i < ripetizioni; ++i) {
      tc[0].push_back(Misura([&] { esito = componente.Analizza("DDT", righe, false); }));
      if (esito != 1) std::printf("  unexpected analysis result %d\n", esito);
      tc[1].push_back(Misura([&] { componente.Azzera("DDT", righe); }));
      tc[2].push_back(Misura([&] { componente.Crea("DDT", righe); }));
      tm[0].push_back(Misura([&] { esito = aMano.Analizza(righe); }));
      if (esito != 1) std::printf("  unexpected analysis result by hand %d\n", esito);
      tm[1].push_back(Misura([&] { aMano.Azzera(righe); }));
      tm[2].push_back(Misura([&] { aMano.Crea(righe); }));
    }
    const char* nomi[] = {"Analizza", "Azzera", "Crea"};
    for (int o = 0; o < 3; ++o) {
      const double c = Mediana(tc[o]) * 1000, m = Mediana(tm[o]) * 1000;
      std::printf("  %-9s %6d %12.3f %12.3f %8.3f %14.1f\n", nomi[o], righe, c, m, c / m, c * 1000 / righe);
    }
  }
}

// The statements of the three operations for a delivery note, with "?" for
// their parameters, for isql's plan output.
void StampaSql() {
  // Needs no database. The "per-row" labels mark statements executed once for each row or
  // pre-movement, the others once per operation, which matters when weighing their plans.
  const ClassePreMov& c = *TrovaClassePreMov("DDT");
  const std::pair<const char*, std::string> istruzioni[] = {
      {"head", q::TestaDocumento(c)},
      {"rows-to-pre-move", q::RigheDaPreMovimentare(c, true)},
      {"per-row:generator", q::kNuovoIdMovMag},
      {"per-row:insert", q::kInserisciPreMovimento},
      {"per-row:link", q::CollegaRiga(c)},
      {"pre-movements", q::kPreMovimentiDocumento},
      {"per-row:delete", q::kCancellaMovMag},
      {"unlink-rows", q::ScollegaRighe(c)},
      {"analysis-head", q::TestaAnalisi(c)},
      {"analysis-movements", q::kMovimentiAnalisi},
      {"analysis-rows", q::RigheAnalisi(c, true)},
  };
  for (const auto& [nome, testo] : istruzioni)
    std::printf("%s\t%s\n", nome, NamedSql::Parse(testo).positional.c_str());
}

}  // namespace

// Exits with 0 when done, 1 on an exception and 2 on wrong usage. Errors go to stderr, which keeps
// the statement list on stdout free of them.
int main(int argc, char** argv) {
  const std::string comando = argc > 1 ? argv[1] : "";
  try {
    if (comando == "fill" && argc > 2) {
      Riempi(argv[2]);
    } else if (comando == "run" && argc > 2) {
      // Text that is not a number reads as 0 and is raised to 1, so the scale is at least 1.
      Run(argv[2], argc > 3 ? std::max(1, std::atoi(argv[3])) : 1);
    } else if (comando == "sql") {
      StampaSql();
    } else {
      std::fprintf(stderr, "usage: premov_bench fill|run COMPANY.FDB [SCALE] | premov_bench sql\n");
      return 2;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "premov_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
