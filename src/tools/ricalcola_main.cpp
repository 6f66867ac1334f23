// corvan-ricalcola: recalculates the stock progressives (PROGMAG rows) of a
// warehouse from the command line, for IT staff repairing them after a data
// fix. All listed articles are recalculated in one transaction and committed
// together: either every row is written or none is.
//
//   corvan-ricalcola --database PATH_OR_CONNECTION_STRING --magazzino N
//                    [--data-fine YYYY-MM-DD] [CODICE[:ESTENSIONE] ...]
//
// Exit status: 0 done, 1 the database refused (Firebird's message on
// standard error, nothing written), 2 wrong arguments.

#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Date.h"
#include "db/archivio/AdminCredentials.h"
#include "db/Database.h"
#include "db/DbError.h"
#include "db/Statement.h"
#include "stock/ProgMagSql.h"
#include "stock/TRicalcolatoreProgressivi.h"
#include "stock/TRicalcoloProgMag.h"
#include "tools/CommandLine.h"

namespace corvan {
namespace {

constexpr const char* kNome = "corvan-ricalcola";

constexpr const char* kUso =
    "uso: corvan-ricalcola --database PERCORSO_O_STRINGA_DI_CONNESSIONE --magazzino N\n"
    "                      [--data-fine AAAA-MM-GG] [CODICE[:ESTENSIONE] ...]\n"
    "\n"
    "Ricalcola i progressivi di magazzino (PROGMAG) degli articoli indicati, o di\n"
    "tutti gli articoli con movimenti nel magazzino quando non ne viene indicato\n"
    "nessuno, nel periodo di apertura in vigore prima della data di fine (oggi\n"
    "se omessa). Tutti gli articoli sono scritti insieme, oppure nessuno.\n"
    "L'estensione segue l'ultimo ':' (\"A:B:\" e' il codice A:B senza estensione).\n"
    "La password di SYSDBA viene da ISC_PASSWORD, se impostata, altrimenti\n"
    "dall'impostazione del servizio.\n"
    "--help stampa questo testo, --version la versione.\n";

// An empty estensione means the article has no extension; codice is non-empty once LeggiArticolo
// has returned.
struct Articolo {
  std::string codice;
  std::string estensione;
};

// When aiuto or versione is set, the other fields keep their defaults and must not be used. An
// empty articoli is a valid request: Esegui then takes the articles with movements in the
// warehouse.
struct Opzioni {
  std::string database;
  std::int32_t magazzino = 0;
  Date dataFine;
  std::vector<Articolo> articoli;
  bool aiuto = false;
  bool versione = false;
};

// Splits at the last colon, so a code may itself hold colons: "A:B:C" gives code "A:B" and
// extension "C", "A:B:" gives code "A:B" with no extension, and ":C" is refused because its code
// is empty.
Articolo LeggiArticolo(std::string_view testo) {
  Articolo articolo;
  const auto duepunti = testo.rfind(':');
  if (duepunti == std::string_view::npos) {
    articolo.codice = testo;
  } else {
    articolo.codice = testo.substr(0, duepunti);
    articolo.estensione = testo.substr(duepunti + 1);
  }
  if (articolo.codice.empty()) throw ArgumentError{"articolo senza codice: '" + std::string(testo) + "'"};
  return articolo;
}

Opzioni LeggiOpzioni(int argc, char** argv) {
  Opzioni opzioni;
  const CommandLine riga = ReadCommandLine(argc, argv, {"--database", "--magazzino", "--data-fine"});
  // Returned before the checks below, so that --help and --version work without the mandatory
  // options.
  if (riga.help || riga.version) {
    opzioni.aiuto = riga.help;
    opzioni.versione = riga.version;
    return opzioni;
  }
  for (const std::string& arg : riga.positional) opzioni.articoli.push_back(LeggiArticolo(arg));
  const std::string* database = riga.Value("--database");
  const std::string* magazzino = riga.Value("--magazzino");
  const std::string* dataFine = riga.Value("--data-fine");
  // An empty value counts as missing here, while --magazzino is tested only for presence and its
  // text goes to ReadNumberOption.
  if (!database || database->empty()) throw ArgumentError{"manca --database"};
  if (!magazzino) throw ArgumentError{"manca --magazzino"};
  opzioni.database = *database;
  opzioni.magazzino = ReadNumberOption("--magazzino", *magazzino);
  if (dataFine) {
    auto data = Date::FromIso(*dataFine);
    if (!data) throw ArgumentError{"--data-fine vuole una data AAAA-MM-GG esistente, non '" + *dataFine + "'"};
    opzioni.dataFine = *data;
  } else {
    opzioni.dataFine = Date::Today();
  }
  return opzioni;
}

// Without a precision, std::to_chars writes the shortest text that reads back as the same double,
// with a point whatever the locale: 0.1 gives "0.1", where std::to_string would give "0.100000".
std::string Numero(double valore) {
  char buffer[64];
  auto [fine, errore] = std::to_chars(buffer, buffer + sizeof buffer, valore);
  return errore == std::errc() ? std::string(buffer, fine) : std::to_string(valore);
}

// The inverse of LeggiArticolo: with an extension no extra mark is needed, since code "A:B" and
// extension "C" give "A:B:C", which splits again at its last colon.
std::string NomeArticolo(const std::string& codice, const std::string& estensione) {
  // A code holding ':' is written with a final ':' when it has no extension,
  // so that the line can be given back to the tool as it is.
  if (estensione.empty()) return codice.find(':') == std::string::npos ? codice : codice + ":";
  return codice + ":" + estensione;
}

// The line printed for an article once its row is committed.
std::string RigaArticolo(const TRicalcoloProgMag& r) {
  std::string riga = NomeArticolo(r.CodiceArticolo(), r.EstensioneArticolo());
  riga += "\tID " + std::to_string(r.IDProgMag());
  riga += "\tpresente " + Numero(r.QuantitaPresente());
  riga += "\tordinato cli " + Numero(r.QuantitaOrdinatoCli());
  riga += "\tordinato for " + Numero(r.QuantitaOrdinatoFor());
  riga += "\tprezzo medio " + Numero(r.PrezzoMedio());
  riga += "\tponderato " + Numero(r.PrezzoMedioPonderato());
  // The last two fields appear only when they apply, so a reader of the output must recognise them
  // by their label, not by their position.
  if (r.StatusNegativita()) riga += "\tnegativo";
  if (!r.Ubicazione().empty()) riga += "\tubicazione " + r.Ubicazione();
  return riga;
}

// Reads inside the caller's transaction and leaves it open; Execute already stands on the first
// row, so the loop fetches only after using a row.
std::vector<Articolo> ArticoliConMovimenti(Database& db, Transaction& transazione, std::int32_t magazzino) {
  std::vector<Articolo> articoli;
  Statement sql(db, transazione, progmag_sql::kArticoliMagazzino);
  sql.SetInt32("MAGAZZINO", magazzino);
  for (sql.Execute(); !sql.Eof(); sql.Fetch())
    articoli.push_back({sql.AsString("CODICEARTICOLO"), sql.AsString("ESTENSIONE")});
  sql.Close();
  return articoli;
}

// Standard output gets the article lines, plus the progress when it is a terminal; the summaries
// and errors go to standard error, so redirected output holds article lines alone. Failures leave
// as exceptions.
int Esegui(const Opzioni& opzioni) {
  const bool terminale = isatty(STDOUT_FILENO) == 1;
  Database db = OpenAsAdministrator(opzioni.database);

  // Lines are held back until Calcola returns, because a later article's failure cancels the
  // earlier ones too. These variables are declared outside the block so that they outlive the
  // calculator whose callback refers to them.
  std::vector<std::string> righe;
  std::size_t fatti = 0;
  std::size_t totale = 0;
  std::string inCorso;
  {
    TRicalcolatoreProgressivi ricalcolatore(db);
    ricalcolatore.ImpostaMagazzinoPeriodo(opzioni.magazzino, opzioni.dataFine);
    std::vector<Articolo> articoli = opzioni.articoli;
    if (articoli.empty()) articoli = ArticoliConMovimenti(db, ricalcolatore.TransactionRif(), opzioni.magazzino);
    for (const Articolo& a : articoli) ricalcolatore.AggiungiArticolo(a.codice, a.estensione);
    // Counted on the calculator's own list, the one the failure branch below indexes with fatti.
    totale = ricalcolatore.ListaCodici().size();

    std::cerr << "magazzino " << ricalcolatore.Magazzino() << ", apertura " << ricalcolatore.Apertura() << " dal "
              << ricalcolatore.DataInizio().ToIso() << " al " << ricalcolatore.DataFine().ToIso() << ": " << totale
              << (totale == 1 ? " articolo" : " articoli") << "\n";
    // Nothing to recalculate is a success, not an error.
    if (totale == 0) return 0;

    const auto& codici = ricalcolatore.ListaCodici();
    const auto& estensioni = ricalcolatore.ListaEstensioni();
    ricalcolatore.SetOnArticoloCalcolato([&](std::size_t indice, const TRicalcoloProgMag& r) {
      righe.push_back(RigaArticolo(r));
      // A count of finished articles, and so also the index of the next one: after indice 2 it is
      // 3, and a failure then is laid to codici[3].
      fatti = indice + 1;
      if (terminale) {
        // Returns to the start of the line and erases it, so a shorter name leaves no tail of a
        // longer one.
        std::cout << "\r\033[K[" << fatti << "/" << totale << "] " << NomeArticolo(r.CodiceArticolo(), r.EstensioneArticolo())
                  << std::flush;
      }
    });
    try {
      ricalcolatore.Calcola(true);
    } catch (...) {
      if (terminale) std::cout << "\r\033[K" << std::flush;
      // With every article calculated, a failure belongs to none of them, and the index would be
      // past the end of the lists; the message then names no article.
      if (fatti < totale) inCorso = NomeArticolo(codici[fatti], estensioni[fatti]);
      std::cerr << kNome << ": ricalcolo non riuscito"
                << (inCorso.empty() ? std::string() : " all'articolo " + inCorso) << ", nessun articolo scritto\n";
      // Passed on so that the caller still receives the original cause.
      throw;
    }
    if (terminale) std::cout << "\r\033[K" << std::flush;
  }
  // Reached only when Calcola has returned without throwing.
  for (const std::string& riga : righe) std::cout << riga << "\n";
  std::cout << std::flush;
  std::cerr << righe.size() << (righe.size() == 1 ? " articolo scritto" : " articoli scritti") << "\n";
  return 0;
}

}  // namespace
}  // namespace corvan

int main(int argc, char** argv) {
  // Firebird's own message, as the database gave it, on failure.
  return corvan::RunCommand<corvan::Opzioni>(argc, argv, corvan::kNome, corvan::kUso, corvan::LeggiOpzioni,
                                               corvan::Esegui);
}
