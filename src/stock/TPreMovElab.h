#pragma once
// The stock pre-movements of a document: one MOVMAG row per eligible article
// row, booked under the pre-movement causal of the document's type (TIPIDOC
// CAUPREMAG) and linked back from the row (RIFMOVMAG). Crea builds them,
// Azzera removes them and unlinks the rows, Analizza tells whether the stored
// ones still mirror the document. After Crea and Azzera the stock
// progressives of the touched articles are recalculated in the same
// transaction, so the warehouse figures include exactly the pre-movements that
// exist.
//
// Use: construct, set Utente, Ditta and Database (connected), then call the
// operations. The document's warehouse is the one linked to its series
// (LINEE.MAGAZZINOCOLLEGATO), else the user's current warehouse: by default
// the "MagazzinoCorrente" value of the user and company in the service's user
// directory, read once per component; a caller that knows it (a repair
// command, say) gives it with ImpostaMagazzinoCorrente.
//
// Transactions: every call owns its transaction and statements and frees them
// before returning. Crea and Azzera each run in a snapshot that does not wait
// for locks and commit once at the end: pre-movements, row links and
// progressives are committed together or not at all. Azzera and Crea are
// separate commits, so a Crea that fails after an Azzera leaves the document
// without pre-movements; generator values taken by a failed Crea stay
// consumed. Analizza only reads, and ends its transaction without changes.
//
// Errors are exceptions: the database's own (DbError), ErrorePreMovimenti for
// the failures this component names, NotAnInteger for a current warehouse
// setting that is not a whole number.
//
// Lifetime: the Database must outlive the component (its TABX reader keeps a
// read-only snapshot of its own until the component goes). One caller's
// thread; never shared.

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/Date.h"

namespace corvan {

class Database;
class TTabXAccess;
struct ClassePreMov;

class ErrorePreMovimenti : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Net unit price: `Prezzo` times `Quantita`, less the three discounts (in
// percent) cascaded, rounded to `Decimali` places with ties to the even
// neighbour. Discounts 10, 5 and 0 on 100 give 85.5. Throws
// ErrorePreMovimenti for `Decimali` outside -20..20.
double PrezzoNetto(double Prezzo, double Quantita, double Sconto1, double Sconto2, double Sconto3, int Decimali);

// What the last successful Crea or Azzera did, for reports.
struct PreMovResoconto {
  struct PreMovimento {
    std::int64_t id = 0;
    std::optional<std::int32_t> magazzino;  // none: MOVMAG.MAGAZZINO was NULL
    std::int32_t nriga = 0;                 // document row (Crea only)
    std::string codice;
    std::string estensione;
  };
  struct Ricalcolo {
    std::int32_t magazzino = 0;
    std::int32_t apertura = 0;
    Date dataInizio;
    Date dataFine;
    std::vector<std::pair<std::string, std::string>> articoli;  // code, extension
  };
  std::vector<PreMovimento> premovimenti;  // written by Crea, deleted by Azzera
  std::vector<Ricalcolo> ricalcoli;        // one per warehouse
};

class TPreMovElab {
 public:
  TPreMovElab();
  ~TPreMovElab();
  TPreMovElab(const TPreMovElab&) = delete;
  TPreMovElab& operator=(const TPreMovElab&) = delete;

  int Utente() const { return FUtente; }
  void SetUtente(int Utente) { FUtente = Utente; }
  const std::string& Ditta() const { return FDitta; }
  void SetDitta(const std::string& Ditta) { FDitta = Ditta; }
  Database* GetDatabase() const { return FDatabase; }
  void SetDatabase(Database* Database);

  // The user's current warehouse, given by the caller instead of read from
  // the user directory.
  void ImpostaMagazzinoCorrente(std::int32_t Magazzino) { FMagazzinoCorrente = Magazzino; }

  // Builds and commits the pre-movements of document `IdDoc` of kind `Linea`
  // ("DDT", "DDTCAR", "CORRISP", "FATTURE", "FATTURECAR"). False, with nothing
  // written: unknown kind, no such document, no pre-movement causal for its
  // type, or no eligible row. A failure raises and keeps nothing of the call.
  bool Crea(const std::string& Linea, std::int32_t IdDoc);

  // Deletes the document's pre-movements on every warehouse, recalculates the
  // progressives of each warehouse they were on, clears RIFMOVMAG of every
  // row, and commits. True also when there was nothing to delete (rows are
  // then left alone). False, nothing done: unknown kind, no such document, or
  // no pre-movement causal for its type.
  bool Azzera(const std::string& Linea, std::int32_t IdDoc);

  // 1: the movements stored under the type's pre-movement causal (movement
  // causal with `inverti`) on the document's warehouse mirror the document's
  // rows one to one; 0: none stored, or they differ; -1: the type has no such
  // causal (or the document does not exist). An unknown kind raises.
  // Pre-movements are judged against the rows as Crea writes them: a missing
  // extension meets an article's empty one, a price equal to the one Crea
  // stores (rounded to "Decimali") is equal, and article rows Crea skips
  // (quantity 0, invoice rows from a delivery note) are not expected; so 1
  // right after Crea. Rows with an article line in their description, which
  // Crea never writes, and the movements of `inverti` are judged as the
  // management system judges them.
  int Analizza(const std::string& Linea, std::int32_t IdDoc, bool inverti);

  // True when the head of document `IdDoc` of kind `Linea` exists. An unknown
  // kind raises.
  bool EsisteDocumento(const std::string& Linea, std::int32_t IdDoc);

  // What the last Crea or Azzera that returned true wrote or removed; empty
  // after any other outcome.
  const PreMovResoconto& Resoconto() const { return FResoconto; }

 private:
  TTabXAccess& GetTabXAccess();
  std::int32_t GetMagazzinoCorrente();
  static const ClassePreMov* ClasseDocumento(const std::string& Linea);
  std::int32_t CriterioDataPartenza();
  std::int32_t CriterioDataArrivo();
  std::int32_t NumeroDecimali();
  bool DistinteAbilitate();
  bool DistinteDDTDisabilitate();
  Database& Db() const;

  int FUtente = 0;
  std::string FDitta;
  Database* FDatabase = nullptr;  // not owned
  std::unique_ptr<TTabXAccess> FTabXAccess;
  std::optional<std::int32_t> FMagazzinoCorrente;  // none: not read yet
  PreMovResoconto FResoconto;
};

}  // namespace corvan
