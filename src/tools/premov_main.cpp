// corvan-premov: brings the stock pre-movements of one document in step with
// its rows from the command line, for IT staff: the check the terminals run
// before unloading a delivery note, without a terminal. The analysis decides;
// only pre-movements found out of step are cancelled and created again.
//
//   corvan-premov --database PATH_OR_CONNECTION_STRING --documento ID
//                 --magazzino N [--linea CLASSE] [--solo-analisi]
//
// Cancellation and creation are committed one after the other, each whole or
// not at all: when the creation fails after a cancellation the document is
// left without pre-movements, and running the command again creates them.
//
// Exit status: 0 done, 1 failed (the reason on standard error), 2 wrong
// arguments.

#include <cstdint>
#include <exception>
#include <iostream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/Date.h"
#include "db/Database.h"
#include "stock/PreMovClassi.h"
#include "stock/TPreMovElab.h"
#include "tools/CommandLine.h"

namespace corvan {
namespace {

// Control goes from main through RunCommand to LeggiOpzioni and then Esegui, whose exceptions come
// back to RunCommand and end as status 1 with Messaggio's text. Esegui takes one TPreMovElab
// through the existence check, the analysis, Azzera and Crea, in that order. What Azzera and Crea
// report is gathered in Ricalcolati, so that the recalculated articles are printed once, at the
// end or when the creation fails.
constexpr const char* kNome = "corvan-premov";

// Goes to standard output for --help and to standard error after a wrong line. The list of classes
// is repeated in the --linea error of LeggiOpzioni, so the two change together.
constexpr const char* kUso =
    "uso: corvan-premov --database PERCORSO_O_STRINGA_DI_CONNESSIONE --documento ID\n"
    "                   --magazzino N [--linea CLASSE] [--solo-analisi]\n"
    "\n"
    "Confronta i pre-movimenti di magazzino del documento con le sue righe e,\n"
    "quando non corrispondono, li annulla e li crea di nuovo, ricalcolando i\n"
    "progressivi degli articoli toccati. CLASSE e' DDT (predefinita), DDTCAR,\n"
    "CORRISP, FATTURE o FATTURECAR. --magazzino e' il magazzino corrente\n"
    "dell'utente, usato quando la linea del documento non ha un magazzino\n"
    "collegato. Con --solo-analisi non scrive nulla.\n"
    "La password di SYSDBA viene da ISC_PASSWORD, se impostata, altrimenti\n"
    "dall'impostazione del servizio.\n"
    "--help stampa questo testo, --version la versione.\n";

// RunCommand creates it with these defaults and reads `aiuto` and `versione` by name, so those two
// names are fixed by the template.
struct Opzioni {
  std::string database;
  std::int32_t documento = 0;
  std::int32_t magazzino = 0;
  std::string linea = "DDT";
  bool soloAnalisi = false;
  bool aiuto = false;
  bool versione = false;
};

Opzioni LeggiOpzioni(int argc, char** argv) {
  Opzioni opzioni;
  const CommandLine riga =
      ReadCommandLine(argc, argv, {"--database", "--documento", "--magazzino", "--linea"}, {"--solo-analisi"});
  // ReadCommandLine stops at either word, so options after it were not read. Returning before the
  // checks below lets "--help" stand alone without "manca --database".
  if (riga.help || riga.version) {
    opzioni.aiuto = riga.help;
    opzioni.versione = riga.version;
    return opzioni;
  }
  if (!riga.positional.empty()) throw ArgumentError{"argomento inatteso: " + riga.positional.front()};
  const std::string* database = riga.Value("--database");
  // "--database=" is accepted by ReadCommandLine with an empty value, so emptiness is checked
  // here; for the two numbers ReadNumberOption refuses it.
  if (!database || database->empty()) throw ArgumentError{"manca --database"};
  const std::string* documento = riga.Value("--documento");
  if (!documento) throw ArgumentError{"manca --documento"};
  const std::string* magazzino = riga.Value("--magazzino");
  if (!magazzino) throw ArgumentError{"manca --magazzino"};
  opzioni.database = *database;
  opzioni.documento = ReadNumberOption("--documento", *documento);
  opzioni.magazzino = ReadNumberOption("--magazzino", *magazzino);
  if (const std::string* linea = riga.Value("--linea")) {
    // Checked before anything is attached, so an unknown class ends with status 2 and the database
    // untouched.
    if (!TrovaClassePreMov(*linea)) throw ArgumentError{"--linea vuole DDT, DDTCAR, CORRISP, FATTURE o FATTURECAR"};
    opzioni.linea = *linea;
  }
  opzioni.soloAnalisi = riga.switches.count("--solo-analisi") > 0;
  return opzioni;
}

// "A1" with extension "R" gives "A1:R"; with an empty extension it stays "A1", without the colon.
std::string NomeArticolo(const std::string& codice, const std::string& estensione) {
  return estensione.empty() ? codice : codice + ":" + estensione;
}

// Every value other than 1 and 0 is worded as -1, so a new analysis result needs its own case
// here.
std::string RigaAnalisi(int esito) {
  switch (esito) {
    case 1: return "analisi: 1 (i pre-movimenti rispecchiano il documento)";
    case 0: return "analisi: 0 (pre-movimenti assenti o diversi dal documento)";
    default: return "analisi: -1 (il tipo del documento non ha causale di pre-movimento)";
  }
}

// With `conRiga`, a single entry with ID 7, row 2, article A1 and warehouse 3 gives "1
// pre-movimento: ID 7 riga 2 A1 magazzino 3". An empty report gives "0 pre-movimenti:" with
// nothing after it.
std::string ElencoPreMovimenti(const PreMovResoconto& r, bool conRiga) {
  std::string testo;
  for (const auto& p : r.premovimenti) {
    testo += testo.empty() ? " " : ", ";
    testo += "ID " + std::to_string(p.id);
    if (conRiga) testo += " riga " + std::to_string(p.nriga);
    testo += " " + NomeArticolo(p.codice, p.estensione);
    testo += p.magazzino ? " magazzino " + std::to_string(*p.magazzino) : " senza magazzino";
  }
  return std::to_string(r.premovimenti.size()) + (r.premovimenti.size() == 1 ? " pre-movimento:" : " pre-movimenti:") +
         testo;
}

// The recalculations of both steps, one entry per warehouse, each article once.
struct Ricalcolati {
  // Keyed by warehouse number, so Riga lists the warehouses in ascending order, not in the order
  // they were recalculated.
  std::map<std::int32_t, PreMovResoconto::Ricalcolo> perMagazzino;

  // A warehouse seen for the first time is copied whole, with its opening and dates; a later entry
  // for it adds only the articles still missing and keeps the first dates. A1, A2 followed by A2,
  // A3 gives A1, A2, A3.
  void Aggiungi(const PreMovResoconto& r) {
    for (const auto& fatto : r.ricalcoli) {
      auto [it, nuovo] = perMagazzino.emplace(fatto.magazzino, fatto);
      if (nuovo) continue;
      for (const auto& articolo : fatto.articoli) {
        bool presente = false;
        // The articles are pairs of code and extension, so the same code with another extension
        // counts as a different article.
        for (const auto& a : it->second.articoli) presente = presente || a == articolo;
        if (!presente) it->second.articoli.push_back(articolo);
      }
    }
  }

  std::string Riga() const {
    if (perMagazzino.empty()) return "ricalcolati: nessun articolo";
    std::string testo = "ricalcolati:";
    bool primo = true;
    for (const auto& [magazzino, fatto] : perMagazzino) {
      testo += primo ? " " : "; ";
      primo = false;
      testo += "magazzino " + std::to_string(magazzino) + " apertura " + std::to_string(fatto.apertura) + " dal " +
               fatto.dataInizio.ToIso() + " al " + fatto.dataFine.ToIso() + ":";
      for (std::size_t i = 0; i < fatto.articoli.size(); ++i)
        testo += (i == 0 ? " " : ", ") + NomeArticolo(fatto.articoli[i].first, fatto.articoli[i].second);
    }
    return testo;
  }
};

// A failure's text on one line per part (the component joins them with CR).
std::string Messaggio(const std::exception& e) {
  std::string testo = e.what();
  for (char& c : testo)
    if (c == '\r') c = '\n';
  return testo;
}

int Esegui(const Opzioni& opzioni) {
  // Declared before the component, which holds its address, so it is destroyed after it.
  Database db = OpenAsAdministrator(opzioni.database);
  TPreMovElab componente;
  componente.SetDatabase(&db);
  componente.ImpostaMagazzinoCorrente(opzioni.magazzino);
  const std::string documento = opzioni.linea + " " + std::to_string(opzioni.documento);

  if (!componente.EsisteDocumento(opzioni.linea, opzioni.documento)) {
    std::cerr << kNome << ": documento " << documento << " non trovato\n";
    return 1;
  }
  const int analisi = componente.Analizza(opzioni.linea, opzioni.documento, false);
  std::cout << RigaAnalisi(analisi) << std::endl;
  // Results 1 and -1 both leave nothing to do and end with status 0. With --solo-analisi the
  // status is 0 even for a document out of step, so a script must read the printed line.
  if (opzioni.soloAnalisi || analisi != 0) return 0;

  if (!componente.Azzera(opzioni.linea, opzioni.documento)) {
    std::cerr << kNome << ": il documento " << documento << " non ha causale di pre-movimento\n";
    return 1;
  }
  Ricalcolati ricalcolati;
  std::cout << "annullati: " << ElencoPreMovimenti(componente.Resoconto(), false) << std::endl;
  // Taken before Crea runs, since the same Resoconto is read again afterwards for the creation.
  ricalcolati.Aggiungi(componente.Resoconto());
  // Remembered for the handler below: when nothing was cancelled, a failed creation has taken
  // nothing away and the hint to run again is not shown.
  const bool annullati = !componente.Resoconto().premovimenti.empty();

  try {
    if (componente.Crea(opzioni.linea, opzioni.documento))
      std::cout << "creati: " << ElencoPreMovimenti(componente.Resoconto(), true) << std::endl;
    else
      std::cout << "creati: 0 pre-movimenti (nessuna riga da pre-movimentare)" << std::endl;
  } catch (...) {
    // The cancellation's recalculations are already done at this point, so they are listed even
    // though the creation failed.
    std::cout << ricalcolati.Riga() << std::endl;
    if (annullati)
      std::cerr << kNome << ": pre-movimenti annullati ma non ricreati; rilanciare il comando per crearli\n";
    // Rethrown so that RunCommand prints the reason and returns status 1.
    throw;
  }
  ricalcolati.Aggiungi(componente.Resoconto());
  std::cout << ricalcolati.Riga() << std::endl;
  return 0;
}

}  // namespace
}  // namespace corvan

// Opzioni is named explicitly because no argument of RunCommand lets the compiler deduce it.
int main(int argc, char** argv) {
  return corvan::RunCommand<corvan::Opzioni>(argc, argv, corvan::kNome, corvan::kUso, corvan::LeggiOpzioni,
                                               corvan::Esegui, corvan::Messaggio);
}
