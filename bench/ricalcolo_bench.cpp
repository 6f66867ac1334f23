// Stock progressive recalculation against the same statements run by hand.
//
//   ricalcolo_bench fill COMPANY.FDB        fills an empty company database
//   ricalcolo_bench run COMPANY.FDB [SCALE] measures (SCALE multiplies the repetitions)
//   ricalcolo_bench sql                     prints the hot statements, one a line, "?" for parameters
//   ricalcolo_bench sql-named               the same with their named parameters
//
// (a) One article with 1,000, 10,000 and 100,000 movements in the period:
//     TRicalcoloProgMag (ImpostaArticolo + CalcolaAggiorna(false)) against a
//     baseline that runs the statements of the single steps (one per sum, last
//     date and price: what the full calculation ran before it read the
//     movements once), prepared once, through the database layer's Statement
//     (fbclient's OO API underneath), with the same parameters, reading the
//     same columns and rows, and no arithmetic.
//     Both in one snapshot, alternating, median of the repetitions.
// (b) 1,000 articles of about ten movements each: one TRicalcolatoreProgressivi
//     (one recalculator, statements prepared once) against 1,000 recalculators
//     created one after the other in the same transaction (each reads TABX and
//     prepares its own statements).
// Every run is rolled back, so the data stay the same between runs.
//
// Settings of the filled database: average-price method 1 (moving average,
// for which the single steps read the period's movements twice: for the
// average and for the weighted price), location recovery on, and every
// article's 2025 row without a location, so every statement runs.
//
// bench/ricalcolo.sh builds the database, runs this and shows the plans.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/Date.h"
#include "db/archivio/AdminCredentials.h"
#include "db/Database.h"
#include "db/NamedSql.h"
#include "db/Statement.h"
#include "db/Transaction.h"
#include "stock/ProgMagSql.h"
#include "stock/TRicalcolatoreProgressivi.h"
#include "stock/TRicalcoloProgMag.h"

using namespace corvan;
using Clock = std::chrono::steady_clock;

namespace {

constexpr Date kFine{2025, 12, 31};
const progmag_sql::OpzioniTesto kOpzioni{.causaleApertura = true, .causaleChiusura = true, .criterioPonderato = 0};

struct Articolo {
  std::string codice;
  int movimenti;
};
const Articolo kGrandi[] = {{"BIG1K", 1000}, {"BIG10K", 10000}, {"BIG100K", 100000}};
constexpr int kLotti = 1000;
constexpr int kMovimentiLotto = 10;

std::string CodiceLotto(int i) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "LOT%04d", i);
  return buffer;
}

Database Apri(const std::string& file) {
  Database db(file);
  const char* password = std::getenv("ISC_PASSWORD");
  db.SetCredentials(kAdminUser, password != nullptr && *password != '\0' ? password : AdminPassword());
  db.Attach();
  return db;
}

void Esegui(Database& db, Transaction& t, const std::string& testo) {
  Statement s(db, t, testo);
  s.Execute();
}

// Day `n` of 2025 (0 = 1 January), as a calendar date.
Date Giorno2025(int n) {
  static const int mesi[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  n = n % 365;
  int mese = 0;
  while (n >= mesi[mese]) n -= mesi[mese++];
  return Date{2025, mese + 1, n + 1};
}

void Riempi(const std::string& file) {
  Database db = Apri(file);
  Transaction t(db);
  t.Start();
  for (const char* riga : {
           "INSERT INTO TABX (CODICE, NOME, TESTO) VALUES (1, 'CausaleApertura', 'APE')",
           "INSERT INTO TABX (CODICE, NOME, TESTO) VALUES (2, 'CausaleChiusura', 'CHI')",
           "INSERT INTO TABX (CODICE, NOME, TESTO) VALUES (3, 'MetodoCalcoloPrezzoMedio', '1')",
           "INSERT INTO TABX (CODICE, NOME, TESTO) VALUES (4, 'CriteriCalcoloPrMedPonderato', '0')",
           "INSERT INTO TABX (CODICE, NOME, TESTO) VALUES (5, 'RecuperoUbicazioni', '1')",
           "INSERT INTO APERTUREMAG (MAGAZZINO, IDAPERTURA, DATAAPERTURA) VALUES (1, 1, DATE '2024-01-01')",
           "INSERT INTO APERTUREMAG (MAGAZZINO, IDAPERTURA, DATAAPERTURA) VALUES (1, 2, DATE '2025-01-01')",
           "INSERT INTO CAUMAG1 VALUES ('APE', 'Apertura', 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)",
           "INSERT INTO CAUMAG1 VALUES ('CHI', 'Chiusura', -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)",
           "INSERT INTO CAUMAG1 VALUES ('ACQ', 'Acquisto', 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1)",
           "INSERT INTO CAUMAG1 VALUES ('VEN', 'Vendita', -1, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1)",
           "INSERT INTO CAUMAG1 VALUES ('RET', 'Rettifica', 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0)",
           "INSERT INTO CAUORD (CODICE, INCORDFORCONQORD, INCORDCLICONQORD) VALUES ('OC', 0, 1)",
           "INSERT INTO CAUORD (CODICE, INCORDFORCONQORD, INCORDCLICONQORD) VALUES ('OF', 1, 0)",
       })
    Esegui(db, t, riga);

  Statement mov(db, t,
                "INSERT INTO MOVMAG (ID, MAGAZZINO, CAUSALE, DATA, CODICEARTICOLO, QUANTITA, PREZZO, RIFDATADOC, "
                "RIFNRIGADOC) VALUES (GEN_ID(IDMOVMAGCOUNTER, 1), 1, :CAUSALE, :DATA, :CODICE, :QUANTITA, :PREZZO, "
                ":RIFDATADOC, :RIFNRIGADOC)");
  Statement ord(db, t,
                "INSERT INTO MOVORD (ID, MAGAZZINO, CAUSALE, DATA, CODICEARTICOLO, QUANTITAORDINATA, QUANTITAEVASA, "
                "NOECOMMERCE) VALUES (GEN_ID(IDMOVORDCOUNTER, 1), 1, :CAUSALE, DATE '2025-06-01', :CODICE, 10, 2, 1)");
  Statement prog(db, t,
                 "INSERT INTO PROGMAG (ID, MAGAZZINO, IDAPERTURA, CODICE, UBICAZIONE) "
                 "VALUES (GEN_ID(IDPROGMAGCOUNTER, 1), 1, :IDAPERTURA, :CODICE, :UBICAZIONE)");
  long righe = 0;
  // The opening, then purchases and sales through the year; a purchase every
  // other movement, each from its own document line.
  auto articolo = [&](const std::string& codice, int movimenti) {
    for (int i = 0; i < movimenti; ++i) {
      const bool apertura = i == 0;
      const bool acquisto = !apertura && i % 2 == 1;
      const Date data = apertura ? Date{2025, 1, 1} : Giorno2025(static_cast<int>(1 + (364LL * i) / movimenti));
      mov.SetString("CAUSALE", apertura ? "APE" : acquisto ? "ACQ" : "VEN");
      mov.SetDate("DATA", data);
      mov.SetString("CODICE", codice);
      mov.SetDouble("QUANTITA", apertura ? 100 : acquisto ? 5 : 4);
      mov.SetDouble("PREZZO", 2 + (i % 7) * 0.35);
      mov.SetDate("RIFDATADOC", acquisto ? data : Date{});
      mov.SetInt32("RIFNRIGADOC", i);
      mov.Execute();
      ++righe;
    }
    for (const char* causale : {"OC", "OF"}) {
      ord.SetString("CAUSALE", causale);
      ord.SetString("CODICE", codice);
      ord.Execute();
    }
    prog.SetInt32("IDAPERTURA", 1);
    prog.SetString("CODICE", codice);
    prog.SetString("UBICAZIONE", "A01");
    prog.Execute();
    prog.SetInt32("IDAPERTURA", 2);
    prog.SetNull("UBICAZIONE");
    prog.Execute();
  };
  for (const Articolo& a : kGrandi) articolo(a.codice, a.movimenti);
  for (int i = 0; i < kLotti; ++i) articolo(CodiceLotto(i), kMovimentiLotto);
  t.Commit();

  // Index statistics as a running database would have them after the load
  // (the indexes were made on empty tables).
  Transaction ts(db);
  ts.Start();
  std::vector<std::string> indici;
  {
    Statement s(db, ts, "SELECT TRIM(RDB$INDEX_NAME) FROM RDB$INDICES WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0");
    for (s.Execute(); !s.Eof(); s.Fetch()) indici.push_back(s.AsString(0));
  }
  for (const std::string& indice : indici) Esegui(db, ts, "SET STATISTICS INDEX \"" + indice + "\"");
  ts.Commit();
  std::printf("filled %s: %ld movements\n", file.c_str(), righe);
}

double Secondi(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The recalculation of one article written by hand with the single steps'
// statements in their order (method 1, recovery on, row without location),
// with the same parameters and the same columns read.
class Baseline {
 public:
  Baseline(Database& db, Transaction& t) {
    for (int i = 0; i < progmag_sql::kNumeroIstruzioniRicalcolo; ++i) {
      s_.push_back(std::make_unique<Statement>(db, t, progmag_sql::TestoIstruzioneRicalcolo(i, kOpzioni)));
      s_.back()->Prepare();
    }
  }

  void Ricalcola(const std::string& codice) {
    double somma = 0;
    Statement& riga = Prepara(progmag_sql::kIstrLeggiProgMag, codice, "CODICE", "ESTENSIONE");
    riga.SetInt32("IDAPERTURA", 2);
    riga.Execute();
    int id = riga.AsInteger("ID");
    // Columns 11 and 12 are the last purchase and sale dates, 20 the location.
    for (int c = 1; c < riga.ColumnCount(); ++c) {
      if (c == 11 || c == 12)
        riga.AsDate(c);
      else if (c == 20)
        riga.AsString(c);
      else
        somma += riga.AsDouble(c);
    }
    riga.Close();
    Fine(progmag_sql::kIstrLeggiProgMag);

    Statement& mm = Prepara(progmag_sql::kIstrQuantitaMovMag, codice);
    mm.SetDate("DATA_INIZIO", Date{2025, 1, 1});
    mm.SetDate("DATA_FINE", kFine);
    mm.SetString("CAUSALECHIUSURA", "CHI");
    mm.Execute();
    for (int c = 0; c < 8; ++c) somma += mm.AsDouble(c);
    mm.Close();
    Fine(progmag_sql::kIstrQuantitaMovMag);

    Statement& mo = Prepara(progmag_sql::kIstrQuantitaMovOrd, codice);
    mo.SetDate("DATA", kFine);
    mo.Execute();
    for (int c = 0; c < 4; ++c) somma += mo.AsDouble(c);
    mo.Close();
    Fine(progmag_sql::kIstrQuantitaMovOrd);

    Statement& uv = Prepara(progmag_sql::kIstrUltimaVendita, codice);
    uv.Execute();
    Date vendita = uv.AsDate(0);
    uv.Close();
    Fine(progmag_sql::kIstrUltimaVendita);
    Statement& ua = Prepara(progmag_sql::kIstrUltimoAcquisto, codice);
    ua.Execute();
    Date acquisto = ua.AsDate(0);
    ua.Close();
    Fine(progmag_sql::kIstrUltimoAcquisto);
    if (!acquisto.IsZero()) {
      Statement& pa = Prepara(progmag_sql::kIstrPrezzoUltimoAcquisto, codice);
      pa.SetDate("RIFDATADOC", acquisto);
      pa.Execute();
      if (!pa.Eof()) somma += pa.AsDouble(0);
      pa.Close();
      Fine(progmag_sql::kIstrPrezzoUltimoAcquisto);
    }

    for (int media : {progmag_sql::kIstrMediaMobile, progmag_sql::kIstrMediaPonderata}) {
      Statement& va = Prepara(progmag_sql::kIstrValoreApertura, codice);
      va.SetString("CAUSALEAPERTURA", "APE");
      va.SetDate("DATA", Date{2025, 1, 1});
      va.Execute();
      somma += va.AsDouble("PREZZO") + va.AsDouble("QUANTITA");
      va.Close();
      Fine(progmag_sql::kIstrValoreApertura);
      Statement& m = Prepara(media, codice);
      m.SetDate("DATA_INIZIO", Date{2025, 1, 1});
      m.SetDate("DATA_FINE", kFine);
      m.SetString("CAUSALECHIUSURA", "CHI");
      m.SetString("CAUSALEAPERTURA", "APE");
      const int qta = m.ColumnIndex("QTA"), prezzo = m.ColumnIndex("PREZZO");
      for (m.Execute(); !m.Eof(); m.Fetch()) somma += m.AsDouble(qta) + m.AsDouble(prezzo);
      m.Close();
      Fine(media);
    }

    Statement& ub = Prepara(progmag_sql::kIstrUbicazionePrecedente, codice, "CODICE", "ESTENSIONE");
    ub.SetDate("DATA", Date{2025, 1, 1});
    ub.Execute();
    std::string ubicazione = ub.Eof() ? std::string() : ub.AsString(0);
    ub.Close();
    Fine(progmag_sql::kIstrUbicazionePrecedente);

    inizio_ = Clock::now();
    Statement& w = *s_[progmag_sql::kIstrScriviProgMag];
    w.SetInt32("ID", id);
    w.SetInt32("MAGAZZINO", 1);
    w.SetInt32("IDAPERTURA", 2);
    w.SetString("CODICE", codice);
    w.SetNull("ESTENSIONE");
    for (const char* colonna :
         {"QUANTITAPRESENTE", "QACQUISTATA", "QVENDUTA", "QALTRICARICHI", "QALTRISCARICHI", "QPRECARICATA",
          "QPRESCARICATA", "QUANTITADIFETT", "ULTIMOPREZZOACQUISTO", "ORDINICLI", "ORDINIFOR", "PREZZOMEDIO",
          "PREZZOMEDIOPONDERATO", "QNOECOMMERCECLI", "QNOECOMMERCEFOR"})
      w.SetDouble(colonna, somma);
    w.SetDate("ULTIMADATAACQUISTO", acquisto);
    w.SetDate("ULTIMADATAVENDITA", vendita);
    w.SetInt32("STATUSNEGATIVITA", 0);
    w.SetString("UBICAZIONE", ubicazione);
    w.Execute();
    Fine(progmag_sql::kIstrScriviProgMag);
  }

 private:
  Statement& Prepara(int indice, const std::string& codice, const char* nomeCodice = "CODICEARTICOLO",
                     const char* nomeEstensione = "ESTENSIONECODICEART") {
    inizio_ = Clock::now();
    Statement& s = *s_[indice];
    s.Close();
    s.SetInt32("MAGAZZINO", 1);
    s.SetString(nomeCodice, codice);
    s.SetString(nomeEstensione, "");
    return s;
  }

  // Adds the time since the last Prepara to statement `indice`.
  void Fine(int indice) { tempi_[indice] += Secondi(Clock::now() - inizio_); }

  std::vector<std::unique_ptr<Statement>> s_;
  Clock::time_point inizio_;

 public:
  // Seconds spent in each statement, from Prepara to the end of its reads.
  std::vector<double> tempi_ = std::vector<double>(progmag_sql::kNumeroIstruzioniRicalcolo);
};

double Mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double Misura(const std::function<void()>& lavoro) {
  auto inizio = Clock::now();
  lavoro();
  return Secondi(Clock::now() - inizio);
}

void Esegui(const std::string& file, int scala) {
  Database db = Apri(file);

  std::printf("(a) one article, recalculation against the single steps' statements by hand (median ms)\n");
  std::printf("  %-9s %10s %12s %12s %8s %14s\n", "article", "movements", "recalc ms", "baseline ms", "ratio",
              "recalc us/mov");
  for (const Articolo& a : kGrandi) {
    const int ripetizioni = std::max(3, scala * (a.movimenti >= 100000 ? 5 : a.movimenti >= 10000 ? 15 : 40));
    Transaction t(db, {Tpb::concurrency, Tpb::nowait});
    t.Start();
    TRicalcoloProgMag ricalcolo(db, t);
    ricalcolo.ImpostaMagazzinoPeriodo(1, 2, kFine);
    Baseline baseline(db, t);
    auto conRicalcolo = [&] {
      ricalcolo.ImpostaArticolo(a.codice);
      ricalcolo.CalcolaAggiorna(false);
    };
    auto aMano = [&] { baseline.Ricalcola(a.codice); };
    conRicalcolo();  // warm-up: statements prepared, pages cached
    aMano();
    std::vector<double> tr, tb;
    for (int i = 0; i < ripetizioni; ++i) {
      tr.push_back(Misura(conRicalcolo));
      tb.push_back(Misura(aMano));
    }
    t.Rollback();
    if (&a == &kGrandi[std::size(kGrandi) - 1]) {
      std::string dettaglio;
      for (int i = 0; i < progmag_sql::kNumeroIstruzioniRicalcolo; ++i)
        if (baseline.tempi_[i] > 0)
          dettaglio += "  " + std::to_string(i) + ":" +
                       std::to_string(static_cast<int>(baseline.tempi_[i] * 1000 / (ripetizioni + 1))) + "ms";
      std::printf("  time per statement, %s, by hand:%s\n", a.codice.c_str(), dettaglio.c_str());
    }
    const double r = Mediana(tr) * 1000, b = Mediana(tb) * 1000;
    std::printf("  %-9s %10d %12.3f %12.3f %8.3f %14.3f\n", a.codice.c_str(), a.movimenti, r, b, r / b,
                r * 1000 / a.movimenti);
  }

  std::printf("(b) %d articles of %d movements (median of the runs, ms)\n", kLotti, kMovimentiLotto);
  auto lotti = [&](Transaction& t) {
    TRicalcolatoreProgressivi batch(db, t);
    batch.ImpostaMagazzinoPeriodo(1, 2, kFine);
    for (int i = 0; i < kLotti; ++i) batch.AggiungiArticolo(CodiceLotto(i));
    batch.Calcola(false);
  };
  auto separati = [&](Transaction& t) {
    for (int i = 0; i < kLotti; ++i) {
      TRicalcoloProgMag ricalcolo(db, t);
      ricalcolo.ImpostaMagazzinoPeriodo(1, 2, kFine);
      ricalcolo.ImpostaArticolo(CodiceLotto(i));
      ricalcolo.CalcolaAggiorna(false);
    }
  };
  auto inTransazione = [&](const std::function<void(Transaction&)>& lavoro) {
    Transaction t(db, {Tpb::concurrency, Tpb::nowait});
    t.Start();
    double s = Misura([&] { lavoro(t); });
    t.Rollback();
    return s;
  };
  inTransazione(lotti);  // warm-up
  inTransazione(separati);
  std::vector<double> tl, ts;
  for (int i = 0; i < std::max(3, 3 * scala); ++i) {
    tl.push_back(inTransazione(lotti));
    ts.push_back(inTransazione(separati));
  }
  const double l = Mediana(tl) * 1000, s = Mediana(ts) * 1000;
  std::printf("  one TRicalcolatoreProgressivi   %10.1f ms  (%.3f ms/article)\n", l, l / kLotti);
  std::printf("  %d TRicalcoloProgMag          %10.1f ms  (%.3f ms/article)\n", kLotti, s, s / kLotti);
  std::printf("  preparing once saves          %10.1f ms  (%.3f ms/article, %.0f%%)\n", s - l, (s - l) / kLotti,
              100 * (s - l) / s);
}

// The statements of the recalculation, with "?" for their parameters, for
// isql's plan output.
void StampaSql(bool conNomi) {
  for (int i = 0; i < progmag_sql::kNumeroIstruzioniRicalcolo; ++i) {
    const std::string testo = progmag_sql::TestoIstruzioneRicalcolo(i, kOpzioni);
    std::printf("%d\t%s\n", i, conNomi ? testo.c_str() : NamedSql::Parse(testo).positional.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string modo = argc > 1 ? argv[1] : "";
  try {
    if (modo == "fill" && argc == 3) {
      Riempi(argv[2]);
      return 0;
    }
    if (modo == "run" && (argc == 3 || argc == 4)) {
      Esegui(argv[2], argc == 4 ? std::max(1, std::atoi(argv[3])) : 1);
      return 0;
    }
    if ((modo == "sql" || modo == "sql-named") && argc == 2) {
      StampaSql(modo == "sql-named");
      return 0;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ricalcolo_bench: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr, "usage: ricalcolo_bench fill COMPANY.FDB | run COMPANY.FDB [SCALE] | sql | sql-named\n");
  return 2;
}
