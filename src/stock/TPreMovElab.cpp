/*
 * Creates, removes and checks the stock pre-movements of a document. The kind code in Linea
 * selects a class, and the class supplies the SQL for the document's head and rows. Crea writes
 * one movement per row and links the row to it, Azzera deletes the movements and unlinks the rows,
 * and both recalculate the progressives in the same transaction before the commit. Analizza only
 * compares stored movements with the document. A database must be set first; the settings reader
 * and the current warehouse are obtained on first use, and FResoconto describes the last creation
 * or removal that went through.
 */
#include "stock/TPreMovElab.h"

#include <cfenv>
#include <cstdint>
#include <cmath>
#include <exception>
#include <map>

#include "base/Text.h"
#include "utenti/TQuibIni22.h"
#include "db/Database.h"
#include "db/DbError.h"
#include "db/Statement.h"
#include "db/archivio/TTabXAccess.h"
#include "db/Transaction.h"
#include "db/archivio/Transazioni.h"
#include "stock/PreMovClassi.h"
#include "stock/PreMovSql.h"
#include "stock/PreMovConfronti.h"
#include "stock/TRicalcolatoreProgressivi.h"

namespace corvan {

namespace {

namespace q = premov_sql;

// "<prefix><Linea> <IdDoc><separator>\r<cause>": the wrapping of the failures
// the component names. `Linea` is one of the five kind codes by then.
[[noreturn]] void Rilancia(const char* prefisso, const std::string& Linea, std::int32_t IdDoc, const char* separatore,
                           const std::exception& causa) {
  // Only the text of the cause survives, so callers have one exception type to catch. With IdDoc
  // 42 and ":" as separator the message ends in " 42:", a carriage return and the cause.
  throw ErrorePreMovimenti(std::string(prefisso) + Linea + " " + std::to_string(IdDoc) + separatore + "\r" +
                           causa.what());
}

void TestoONull(Statement& s, const char* parametro, const std::string& valore) {
  s.SetStringOrNull(parametro, valore);
}

// Column `colonna` of the current row of `da` into parameter `parametro` of
// `a`, NULL staying NULL.
void CopiaDouble(Statement& da, int colonna, Statement& a, const char* parametro) {
  if (da.IsNull(colonna))
    a.SetNull(parametro);
  else
    a.SetDouble(parametro, da.AsDouble(colonna));
}
void CopiaIntero(Statement& da, int colonna, Statement& a, const char* parametro) {
  if (da.IsNull(colonna))
    a.SetNull(parametro);
  else
    a.SetInt32(parametro, da.AsInteger(colonna));
}

// Numbers of TABX settings: the whole number, else `predefinito`.
std::int32_t InteroOppure(const std::string& testo, std::int32_t predefinito) {
  // A number that does not fit 32 bits, such as 3000000000, gives `predefinito` just as
  // non-numeric text does, instead of being cut by the cast.
  const auto valore = ParseInteger(Trim(testo));
  if (!valore || *valore < INT32_MIN || *valore > INT32_MAX) return predefinito;
  return static_cast<std::int32_t>(*valore);
}

// Ties to the even neighbour, in extended precision.
double Arrotonda(long double valore, int decimali) {
  // Checked before the rounding mode is touched; it also keeps the scale at 10^20 or less.
  if (decimali < -20 || decimali > 20)
    throw ErrorePreMovimenti("Numero di decimali del prezzo fuori dall'intervallo da -20 a 20: " +
                             std::to_string(decimali));
  // The scale is a positive power for negative decimals too, because 100 is exact in binary and
  // 0.01 is not. With 2 decimals 0.125 becomes 12.5, then 12, then 0.12; with -2 decimals 1250
  // becomes 12.5, then 12, then 1200.
  const long double scala = std::pow(10.0L, static_cast<long double>(std::abs(decimali)));
  // nearbyint follows the thread's current rounding mode, so ties go to even only if that mode is
  // set here. It is put back afterwards because other floating-point code on the thread depends on
  // it.
  const int modo = std::fegetround();
  std::fesetround(FE_TONEAREST);
  const long double arrotondato =
      decimali >= 0 ? std::nearbyint(valore * scala) / scala : std::nearbyint(valore / scala) * scala;
  std::fesetround(modo);
  return static_cast<double>(arrotondato);
}

}  // namespace

// Net amount after three discounts in cascade, each taken on what the earlier ones left. Discounts
// 10, 5 and 0 combine to 10 + 90*5/100 = 14.5 percent, so a price of 100 at quantity 1 gives 85.5.
// Rounding happens once, at the end, and throws for decimals outside -20 to 20.
double PrezzoNetto(double Prezzo, double Quantita, double Sconto1, double Sconto2, double Sconto3, int Decimali) {
  // An overflow leaves the gross at 0 and the discount at the value reached
  // so far, as the management system's arithmetic faults do.
  long double lordo = static_cast<long double>(Prezzo) * Quantita;
  if (!std::isfinite(lordo)) lordo = 0;
  long double sconto = Sconto1;
  for (double s : {Sconto2, Sconto3}) {
    const long double prossimo = sconto + (100 - sconto) * s / 100;
    // Stopping here also leaves out the discounts that follow, not just the one that overflowed.
    if (!std::isfinite(prossimo)) break;
    sconto = prossimo;
  }
  return Arrotonda(lordo - lordo * sconto / 100, Decimali);
}

TPreMovElab::TPreMovElab() = default;

// Defined where TTabXAccess is a complete type, which the owning pointer needs in order to delete
// it.
TPreMovElab::~TPreMovElab() = default;

// The database is borrowed, not owned, so it must outlive its use here. A settings reader that
// already exists is moved to the new one as well, so that settings and documents come from the
// same database.
void TPreMovElab::SetDatabase(Database* Database) {
  FDatabase = Database;
  if (FTabXAccess) FTabXAccess->SetDatabase(FDatabase);
}

// Turns a missing database into a named error before a statement or transaction is built on it.
Database& TPreMovElab::Db() const {
  if (!FDatabase) throw ErrorePreMovimenti("Pre-movimenti: database non impostato");
  return *FDatabase;
}

// The reader is made at the first request with whatever database is set then; a later SetDatabase
// reaches it.
TTabXAccess& TPreMovElab::GetTabXAccess() {
  if (!FTabXAccess) {
    FTabXAccess = std::make_unique<TTabXAccess>();
    FTabXAccess->SetDatabase(FDatabase);
  }
  return *FTabXAccess;
}

// Looked up once for FUtente and FDitta and then kept. The optional tells "not read yet" from a
// warehouse of 0, which is what blank text gives. If the conversion throws, nothing is stored and
// the next call reads again.
std::int32_t TPreMovElab::GetMagazzinoCorrente() {
  if (!FMagazzinoCorrente) {
    const std::string valore =
        TQuibIni22::DelServizio().ValoreVeltoUser(FUtente, FDitta, "MagazzinoCorrente", "");
    FMagazzinoCorrente = Trim(valore).empty() ? 0 : ReadInteger(valore, IntegerRule::ErrorIfNotNumber);
  }
  return *FMagazzinoCorrente;
}

// Null for a kind without a class. Crea and Azzera answer that with false, EsisteDocumento and
// Analizza with an exception.
const ClassePreMov* TPreMovElab::ClasseDocumento(const std::string& Linea) { return TrovaClassePreMov(Linea); }

std::int32_t TPreMovElab::CriterioDataPartenza() {
  return InteroOppure(GetTabXAccess().LeggiParametro("CriteriDataPartenza", false), 0);
}

std::int32_t TPreMovElab::CriterioDataArrivo() {
  return InteroOppure(GetTabXAccess().LeggiParametro("CriteriDataArrivo", false), 0);
}

// Falls back to 2 decimals when the setting is not a usable whole number. Crea and Analizza must
// both take the value from here, or a price just written would compare as different.
std::int32_t TPreMovElab::NumeroDecimali() {
  return InteroOppure(GetTabXAccess().LeggiParametro("Decimali", false), 2);
}

// Only the exact text "1" switches this on; the text is not trimmed or read as a number, so "01"
// leaves it off.
bool TPreMovElab::DistinteAbilitate() { return GetTabXAccess().LeggiParametro("AbilitaDistinte", false) == "1"; }

bool TPreMovElab::DistinteDDTDisabilitate() {
  return GetTabXAccess().LeggiParametro("DisabilitaDistinteDDT", false) == "1";
}

bool TPreMovElab::EsisteDocumento(const std::string& Linea, std::int32_t IdDoc) {
  const ClassePreMov* classe = ClasseDocumento(Linea);
  if (!classe) throw ErrorePreMovimenti("Tipo di documento non previsto per i pre-movimenti");
  // A short read-only transaction of its own, which does not wait on locks.
  auto t = NuovaTransazione(Db(), {Tpb::concurrency, Tpb::nowait, Tpb::read});
  Statement testa(Db(), *t, q::TestaDocumento(*classe));
  testa.SetInt32("IDDOC", IdDoc);
  testa.Execute();
  return !testa.Eof();
}

// Returns false, with nothing written, when the kind has no class, the head is not found, its
// causal is empty or there are no rows to move. A failure throws, and the rows inserted up to then
// are rolled back with the links and the recalculation.
bool TPreMovElab::Crea(const std::string& Linea, std::int32_t IdDoc) {
  // Emptied first, so that after a false or an exception no report of an earlier run is left.
  FResoconto = {};
  const ClassePreMov* classe = ClasseDocumento(Linea);
  if (!classe) return false;
  Database& db = Db();
  // Declared first, so that the statements and the recalculator go before it
  // and it rolls back whatever was not committed.
  std::unique_ptr<Transaction> t = TransazioneConcorrente(db);

  std::string causale;
  std::optional<std::int32_t> magazzinoCollegato;
  {
    Statement testa(db, *t, q::TestaDocumento(*classe));
    testa.SetInt32("IDDOC", IdDoc);
    testa.Execute();
    if (testa.Eof()) return false;
    causale = testa.AsString("CAUSALE");
    // Only NULL falls back to the current warehouse; a 0 on the head is kept as the document's
    // warehouse.
    if (!testa.IsNull("MAGAZZINO")) magazzinoCollegato = testa.AsInteger("MAGAZZINO");
  }
  if (causale.empty()) return false;
  const std::int32_t magazzino = magazzinoCollegato ? *magazzinoCollegato : GetMagazzinoCorrente();

  // The class names the setting that decides its date criterion, and only that one is read. A name
  // other than "CriteriDataArrivo" means the departure setting, and a value other than 0 turns the
  // criterion on.
  const bool criterio = (classe->criterioData == std::string_view("CriteriDataArrivo") ? CriterioDataArrivo()
                                                                                       : CriterioDataPartenza()) != 0;
  Statement righe(db, *t, q::RigheDaPreMovimentare(*classe, criterio));
  righe.SetInt32("IDDOC", IdDoc);
  righe.Execute();
  if (righe.Eof()) return false;
  const int decimali = NumeroDecimali();

  Statement generatore(db, *t, q::kNuovoIdMovMag);
  Statement inserisci(db, *t, q::kInserisciPreMovimento);
  Statement collega(db, *t, q::CollegaRiga(*classe));
  // Prepared once ahead of the loop, which then only changes parameters and executes again for
  // each row.
  generatore.Prepare();
  inserisci.Prepare();
  collega.Prepare();

  // Works on the same transaction, so it sees the inserted movements before they are committed.
  // Warehouse and period are set before articles are added.
  TRicalcolatoreProgressivi ricalcolatore(db, *t);
  ricalcolatore.ImpostaMagazzinoPeriodo(magazzino, Date::Today());

  // The head's values, the same on every row of the query.
  const std::string numero = righe.AsString("NDOCUMENTO");
  // These parameters are set once and relied on to keep their values through each execution; the
  // loop sets only what changes from row to row.
  inserisci.SetInt32("MAGAZZINO", magazzino);
  inserisci.SetString("CAUSALE", causale);
  inserisci.SetInt32("RIFIDDOC", IdDoc);
  inserisci.SetDate("DATA", righe.AsDate("DATAMERCE"));
  inserisci.SetString("NOMEOPERAZIONE", Linea + " " + numero);
  inserisci.SetString("RIFLINEADOC", righe.AsString("LINEA"));
  inserisci.SetDate("RIFDATADOC", righe.AsDate("DATADOCUMENTO"));
  inserisci.SetString("RIFNUMDOC", numero);
  TestoONull(inserisci, "CODICECLIENTE", righe.AsString("CODICECLIENTE"));
  TestoONull(inserisci, "CODICEFORNITORE", righe.AsString("CODICEFORNITORE"));
  // Copied with NULL kept, so that a missing currency or rate stays distinct from a stored 0.
  CopiaIntero(righe, righe.ColumnIndex("DIVISA"), inserisci, "CODICEVALUTA");
  CopiaDouble(righe, righe.ColumnIndex("CAMBIO"), inserisci, "CAMBIOADOTTATO");
  CopiaIntero(righe, righe.ColumnIndex("MOSTRAINVALUTA"), inserisci, "MOVINVALUTA");

  const int cNriga = righe.ColumnIndex("NRIGA"), cCodice = righe.ColumnIndex("CODICEARTICOLO"),
            cEstensione = righe.ColumnIndex("ESTENSIONECODICE"), cQuantita = righe.ColumnIndex("QUANTITA"),
            cPrezzo = righe.ColumnIndex("PREZZOUNITARIO"), cSconto = righe.ColumnIndex("SCONTO"),
            cSconto2 = righe.ColumnIndex("SCONTO2"), cSconto3 = righe.ColumnIndex("SCONTO3"),
            cSeriale = righe.ColumnIndex("SERIALE"), cScadenza = righe.ColumnIndex("DATASCADENZA"),
            cAcquisto = righe.ColumnIndex("PREZZOACQUISTO"), cScontoApplicato = righe.ColumnIndex("SCONTOAPPLICATO"),
            cProvvigione = righe.ColumnIndex("PERCPROVVIGIONE"), cRifMovOrd = righe.ColumnIndex("RIFMOVORD");

  PreMovResoconto resoconto;
  for (; !righe.Eof(); righe.Fetch()) {
    // One execution gives one new id, and the statement is closed so that it can run again for the
    // next row.
    generatore.Execute();
    const std::int64_t id = generatore.AsInt64(0);
    generatore.Close();
    const std::int32_t nriga = righe.AsInteger(cNriga);
    const std::string codice = righe.AsString(cCodice);
    const std::string estensione = righe.AsString(cEstensione);

    inserisci.SetInt64("ID", id);
    inserisci.SetInt32("RIFNRIGADOC", nriga);
    inserisci.SetString("CODICEARTICOLO", codice);
    TestoONull(inserisci, "ESTENSIONECODICEART", estensione);
    inserisci.SetDouble("QUANTITA", righe.AsDouble(cQuantita));
    // A quantity of 1 makes this the net unit price; the row's quantity goes into its own column
    // and must not be multiplied in here.
    inserisci.SetDouble("PREZZO", PrezzoNetto(righe.AsDouble(cPrezzo), 1.0, righe.AsDouble(cSconto),
                                              righe.AsDouble(cSconto2), righe.AsDouble(cSconto3), decimali));
    CopiaDouble(righe, cAcquisto, inserisci, "PREZZOACQUISTO");
    CopiaDouble(righe, cScontoApplicato, inserisci, "SCONTOAPPLICATO");
    TestoONull(inserisci, "NUMEROSERIALE", righe.AsString(cSeriale));
    inserisci.SetDate("DATASCADENZA", righe.AsDate(cScadenza));
    // Stored as well, so that the analysis finds the rows with a commission
    // or an order reference equal to what was written.
    CopiaDouble(righe, cProvvigione, inserisci, "PERCONERI");
    CopiaIntero(righe, cRifMovOrd, inserisci, "RIFMOVORD");
    try {
      inserisci.Execute();
    } catch (const DbError& e) {
      Rilancia("Errore interno durante la pre-movimentazione dell'ID ", Linea, IdDoc, "", e);
    }
    // Only noted here; the calculation runs once after the loop, when the movements of all the
    // rows are in place.
    ricalcolatore.AggiungiArticolo(codice, estensione);
    // The link goes from the document row to its movement, by document id and row number. It comes
    // after the insert, so that the row points to a movement that exists.
    collega.SetInt64("RIFMOVMAG", id);
    collega.SetInt32("IDDOC", IdDoc);
    collega.SetInt32("NRIGA", nriga);
    try {
      collega.Execute();
    } catch (const DbError& e) {
      Rilancia("Errore interno durante la pre-movimentazione dell'ID ", Linea, IdDoc, "", e);
    }
    resoconto.premovimenti.push_back({id, magazzino, nriga, codice, estensione});
  }
  righe.Close();

  // Must follow the inserts, or the progressives would miss them. If it fails the exception leaves
  // before the commit, so no movements remain without their progressives.
  try {
    ricalcolatore.Calcola(false);
  } catch (const std::exception& e) {
    Rilancia("Fallito il ricalcolo progressivi durante la pre-movimentazione ID ", Linea, IdDoc, ":", e);
  }
  PreMovResoconto::Ricalcolo fatto{ricalcolatore.Magazzino(), ricalcolatore.Apertura(), ricalcolatore.DataInizio(),
                                    ricalcolatore.DataFine(), {}};
  // The two lists run in parallel: the same index gives the code and the extension of one article.
  for (std::size_t i = 0; i < ricalcolatore.ListaCodici().size(); ++i)
    fatto.articoli.emplace_back(ricalcolatore.ListaCodici()[i], ricalcolatore.ListaEstensioni()[i]);
  resoconto.ricalcoli.push_back(std::move(fatto));

  // The report is published only after the commit, so a commit that throws leaves FResoconto empty
  // rather than describing rolled back movements.
  if (t->InTransaction()) t->Commit();
  FResoconto = std::move(resoconto);
  return true;
}

// Returns false under the same head conditions as Crea. A document without pre-movements gives
// true with an empty report, since there is nothing to delete or recalculate.
bool TPreMovElab::Azzera(const std::string& Linea, std::int32_t IdDoc) {
  FResoconto = {};
  const ClassePreMov* classe = ClasseDocumento(Linea);
  if (!classe) return false;
  Database& db = Db();
  std::unique_ptr<Transaction> t = TransazioneConcorrente(db);

  std::string serie, causale;
  {
    Statement testa(db, *t, q::TestaDocumento(*classe));
    testa.SetInt32("IDDOC", IdDoc);
    testa.Execute();
    if (testa.Eof()) return false;
    serie = testa.AsString("LINEA");
    causale = testa.AsString("CAUSALE");
  }
  if (causale.empty()) return false;

  PreMovResoconto resoconto;
  {
    // The movements are found by document id, series and causal as the head holds them now. They
    // are all read into the report first, so the cursor is closed before the deletions begin, and
    // warehouse and article are still known once the records are gone.
    Statement premov(db, *t, q::kPreMovimentiDocumento);
    premov.SetInt32("IDDOC", IdDoc);
    premov.SetString("LINEA", serie);
    premov.SetString("CAUSALE", causale);
    for (premov.Execute(); !premov.Eof(); premov.Fetch()) {
      PreMovResoconto::PreMovimento p;
      p.id = premov.AsInt64("ID");
      if (!premov.IsNull("MAGAZZINO")) p.magazzino = premov.AsInteger("MAGAZZINO");
      p.codice = premov.AsString("CODICEARTICOLO");
      p.estensione = premov.AsString("ESTENSIONECODICEART");
      resoconto.premovimenti.push_back(std::move(p));
    }
  }
  if (resoconto.premovimenti.empty()) return true;

  Statement cancella(db, *t, q::kCancellaMovMag);
  cancella.Prepare();
  // Each warehouse a deleted pre-movement was on gets its own recalculation:
  // its progressive rows counted the movement. A movement without warehouse
  // counted in none.
  std::map<std::int32_t, std::unique_ptr<TRicalcolatoreProgressivi>> ricalcolatori;
  const Date oggi = Date::Today();
  for (const PreMovResoconto::PreMovimento& p : resoconto.premovimenti) {
    cancella.SetInt64("ID", p.id);
    try {
      cancella.Execute();
    } catch (const DbError& e) {
      Rilancia("Errore interno durante l'annullamento pre-mov. dell'ID ", Linea, IdDoc, "", e);
    }
    if (!p.magazzino) continue;
    // The index creates an empty entry at the first sight of a warehouse, filled just below.
    // Movements on warehouses 1, 2 and 1 therefore give two recalculators, the first with the
    // articles of two movements.
    auto& ricalcolatore = ricalcolatori[*p.magazzino];
    if (!ricalcolatore) {
      ricalcolatore = std::make_unique<TRicalcolatoreProgressivi>(db, *t);
      ricalcolatore->ImpostaMagazzinoPeriodo(*p.magazzino, oggi);
    }
    ricalcolatore->AggiungiArticolo(p.codice, p.estensione);
  }

  // Runs after the last deletion, so that no progressive still counts a movement about to go. The
  // map hands out the warehouses in ascending order.
  for (auto& [magazzino, ricalcolatore] : ricalcolatori) {
    try {
      ricalcolatore->Calcola(false);
    } catch (const std::exception& e) {
      Rilancia("Fallito il ricalcolo progressivi durante l'annullamento pre.mov. ID ", Linea, IdDoc, ":", e);
    }
    PreMovResoconto::Ricalcolo fatto{magazzino, ricalcolatore->Apertura(), ricalcolatore->DataInizio(),
                                      ricalcolatore->DataFine(), {}};
    for (std::size_t i = 0; i < ricalcolatore->ListaCodici().size(); ++i)
      fatto.articoli.emplace_back(ricalcolatore->ListaCodici()[i], ricalcolatore->ListaEstensioni()[i]);
    resoconto.ricalcoli.push_back(std::move(fatto));
  }

  // One statement clears the links of the whole document, in the transaction of the deletions, so
  // links and movements go together or not at all.
  Statement scollega(db, *t, q::ScollegaRighe(*classe));
  scollega.SetInt32("IDDOC", IdDoc);
  try {
    scollega.Execute();
  } catch (const DbError& e) {
    Rilancia("Fallito aggiornamento righe ID ", Linea, IdDoc, ":", e);
  }

  if (t->InTransaction()) t->Commit();
  FResoconto = std::move(resoconto);
  return true;
}

// Returns -1 when the head is missing or has no causal to look for, 0 when movements are missing
// or differ, and 1 when they all match. With `inverti` the movements of CAUMAG are checked instead
// of the pre-movements of CAUPREMAG. Nothing is written and FResoconto is left as it was.
int TPreMovElab::Analizza(const std::string& Linea, std::int32_t IdDoc, bool inverti) {
  const ClassePreMov* classe = ClasseDocumento(Linea);
  if (!classe) throw ErrorePreMovimenti("Tipo di documento non previsto per i pre-movimenti");
  const std::int32_t magazzinoCorrente = GetMagazzinoCorrente();
  Database& db = Db();
  std::unique_ptr<Transaction> t = NuovaTransazione(db);

  Statement testa(db, *t, q::TestaAnalisi(*classe));
  testa.SetInt32("IDDOC", IdDoc);
  testa.SetInt32("MAGAZZINOCORRENTE", magazzinoCorrente);
  testa.Execute();
  if (testa.Eof()) return -1;
  const std::string causale = testa.AsString(inverti ? "CAUMAG" : "CAUPREMAG");
  if (causale.empty()) return -1;

  Statement movimenti(db, *t, q::kMovimentiAnalisi);
  movimenti.SetInt32("IDDOC", IdDoc);
  movimenti.SetString("LINEA", testa.AsString("LINEA"));
  movimenti.SetString("CAUSALE", causale);
  movimenti.SetInt32("MAGAZZINO", testa.AsInteger("MAGAZZINO"));
  movimenti.Execute();
  // No movements means 0 even for a document without rows, because the rows have not been read
  // yet.
  if (movimenti.Eof()) return 0;

  // The second setting can only take away what the first one grants, and it is read only if the
  // first is on.
  const bool distinte = DistinteAbilitate() && !DistinteDDTDisabilitate();
  // The pre-movements are compared with the rows as the creation would write
  // them, so that a check right after a rebuild finds nothing to do; the
  // movements of the type's movement causal are written by the management
  // system alone, and are compared as it compares them.
  const bool comeCrea = !inverti;
  Statement righe(db, *t, q::RigheAnalisi(*classe, distinte, comeCrea));
  righe.SetInt32("IDDOC", IdDoc);
  righe.Execute();
  // The decimals serve only to recompute the created price, so without `comeCrea` the setting is
  // not read and the 0 goes unused.
  const int decimali = comeCrea ? NumeroDecimali() : 0;
  const int cPrezzo = righe.ColumnIndex("PREZZOUNITARIO"), cSconto = righe.ColumnIndex("SCONTO"),
            cSconto2 = righe.ColumnIndex("SCONTO2"), cSconto3 = righe.ColumnIndex("SCONTO3");

  // The comparisons of this class, with their columns found once.
  struct Colonne {
    const ConfrontoPreMov* confronto;
    int movimento;
    int documento;
  };
  std::vector<Colonne> confronti;
  for (const ConfrontoPreMov& c : kConfrontiPreMov) {
    if (!ConfrontoApplicabile(c, *classe)) continue;
    // Head columns are read from `testa`, which stays on its one row during the whole walk, so the
    // same head value is checked against each movement. It must therefore stay open until the end.
    Statement& documento = c.lato == ConfrontoPreMov::Lato::Testa ? testa : righe;
    confronti.push_back({&c, movimenti.ColumnIndex(c.movimento), documento.ColumnIndex(c.documento)});
  }
  auto uguali = [&](const Colonne& c) {
    Statement& documento = c.confronto->lato == ConfrontoPreMov::Lato::Testa ? testa : righe;
    switch (c.confronto->genere) {
      case ConfrontoPreMov::Genere::Testo:
        return movimenti.AsString(c.movimento) == documento.AsString(c.documento);
      case ConfrontoPreMov::Genere::Numero:
        // The tolerance comes from the comparison's own entry, and a difference exactly equal to
        // it still counts as a match.
        return std::fabs(movimenti.AsDouble(c.movimento) - documento.AsDouble(c.documento)) <=
               c.confronto->tolleranza;
      case ConfrontoPreMov::Genere::Prezzo: {
        const double memorizzato = movimenti.AsDouble(c.movimento);
        // The document's price is tried as it stands first. If a movement holds 85.5 and the
        // document column 100 with discounts 10 and 5, this test fails for a small tolerance, but
        // the net price computed below is 85.5 and matches.
        if (std::fabs(memorizzato - documento.AsDouble(c.documento)) <= c.confronto->tolleranza) return true;
        if (!comeCrea) return false;
        // Same arguments as in Crea; a change to the price there has to be repeated here.
        const double creato = PrezzoNetto(righe.AsDouble(cPrezzo), 1.0, righe.AsDouble(cSconto),
                                          righe.AsDouble(cSconto2), righe.AsDouble(cSconto3), decimali);
        return std::fabs(memorizzato - creato) <= c.confronto->tolleranza;
      }
    }
    return false;
  };

  // Rows and movements advance together and are paired by position, so both queries must return
  // them in the same order. Three rows against two movements stop with 0 at the third row.
  for (; !righe.Eof(); righe.Fetch(), movimenti.Fetch()) {
    if (movimenti.Eof()) return 0;
    for (const Colonne& c : confronti)
      if (!uguali(c)) return 0;
  }
  // Movements left over after the last row count as a difference too: two rows against three
  // movements give 0.
  return movimenti.Eof() ? 1 : 0;
}

}  // namespace corvan
