/*
 * Collects article codes with their extensions, then has one TRicalcoloProgMag recompute and store
 * the progressives of each in turn. The period set beforehand is kept here and handed to that
 * recalculator when Calcola runs, so the setters can be called before or after the articles are
 * added. The two statements held here serve only to work out a period from an opening or an end
 * date. They run in the same transaction as the recalculation, which therefore sees the movements
 * its caller has written but not yet committed.
 */
#include "stock/TRicalcolatoreProgressivi.h"

#include <exception>

#include "base/ServiceLog.h"
#include "db/Database.h"
#include "db/Statement.h"
#include "db/Transaction.h"
#include "db/archivio/Transazioni.h"
#include "stock/LimitiPeriodo.h"
#include "stock/MagazzinoPeriodo.h"
#include "stock/ProgMagSql.h"
#include "stock/TRicalcoloProgMag.h"

namespace corvan {

namespace {
// The values are positions in pSQLArray, which has two slots; a further statement needs a larger
// array and its own text in Istruzione.
enum Istruzione : int { kDataApertura = 0, kPeriodoPrimaDi = 1 };
}

TRicalcolatoreProgressivi::TRicalcolatoreProgressivi(Database& Database, Transaction& TransactionRif)
    : pDatabase(&Database), pTransactionRif(TransazioneInUso::Prestata(TransactionRif)) {}

TRicalcolatoreProgressivi::TRicalcolatoreProgressivi(Database& Database)
    : pDatabase(&Database),
      pTransactionRif(TransazioneInUso::Propria(TransazioneConcorrente(Database))) {}

TRicalcolatoreProgressivi::~TRicalcolatoreProgressivi() {
  for (auto& sql : pSQLArray) sql.reset();
  // Statements go before the transaction they run in; an own transaction then
  // rolls back what Calcola... did not commit.
}

// Prepares a statement on first use and keeps it for later calls. The slot is filled only after
// Prepare succeeds, so a failed attempt leaves it empty and the next call tries again.
Statement& TRicalcolatoreProgressivi::Istruzione(int indice) {
  std::unique_ptr<Statement>& sql = pSQLArray.at(static_cast<std::size_t>(indice));
  if (!sql) {
    auto nuova = std::make_unique<Statement>(*pDatabase, *pTransactionRif,
                                             indice == kDataApertura ? progmag_sql::kDataApertura : progmag_sql::kPeriodoPrimaDi);
    nuova->Prepare();
    sql = std::move(nuova);
  }
  return *sql;
}

void TRicalcolatoreProgressivi::ImpostaMagazzinoPeriodo(std::int32_t Magazzino, std::int32_t IDApertura,
                                                        const Date& DataInizio, const Date& DataFine) {
  pPeriodo =
      MagazzinoPeriodo{.magazzino = Magazzino, .apertura = IDApertura, .dataInizio = DataInizio, .dataFine = DataFine};
}

void TRicalcolatoreProgressivi::ImpostaMagazzinoPeriodo(std::int32_t Magazzino, std::int32_t IDApertura,
                                                        const Date& DataFine) {
  // The assignment comes last: if the lookup throws, the previous period stays in force.
  pPeriodo = PeriodoDaApertura(Istruzione(kDataApertura), Magazzino, IDApertura, DataFine);
}

void TRicalcolatoreProgressivi::ImpostaMagazzinoPeriodo(std::int32_t Magazzino, const Date& DataFine) {
  pPeriodo = PeriodoPrimaDi(Istruzione(kPeriodoPrimaDi), Magazzino, DataFine);
}

void TRicalcolatoreProgressivi::AggiungiArticolo(const std::string& CodiceArticolo,
                                                 const std::string& EstensioneArticolo) {
  // Code and extension must both match: adding A1 with no extension twice and then A1 with
  // extension R leaves two entries.
  for (std::size_t i = 0; i < pListaCodici.size(); ++i)
    if (pListaCodici[i] == CodiceArticolo && pListaEstensioni[i] == EstensioneArticolo) return;
  pListaCodici.push_back(CodiceArticolo);
  pListaEstensioni.push_back(EstensioneArticolo);
}

void TRicalcolatoreProgressivi::Calcola(bool FlagChiudiTransazione) {
  // An empty list returns before the flag is looked at, so even Calcola(true) then leaves the
  // caller's pending work neither committed nor rolled back.
  if (pListaCodici.empty()) return;
  CalcolaLista(FlagChiudiTransazione);
}

void TRicalcolatoreProgressivi::CalcolaLista(bool FlagChiudiTransazione) {
  std::unique_ptr<TRicalcoloProgMag> ricalcolo;
  // After a successful commit there is nothing left to undo; after a failure
  // this undoes all work of the transaction since its last commit.
  auto chiudi = [&] {
    if (FlagChiudiTransazione && pTransactionRif->InTransaction()) pTransactionRif->RollbackRetaining();
  };
  try {
    // Built inside the try because its constructor already reads settings from the database; a
    // failure there is rolled back like any other.
    ricalcolo = std::make_unique<TRicalcoloProgMag>(*pDatabase, *pTransactionRif);
    ricalcolo->ImpostaMagazzinoPeriodo(pPeriodo.magazzino, pPeriodo.apertura, DataInizio(), DataFine());
    for (std::size_t i = 0; i < pListaCodici.size(); ++i) {
      // Needs the period set above: it looks up the stored row by warehouse and opening, and the
      // ID found decides whether that row is written or a new ID is taken.
      ricalcolo->ImpostaArticolo(pListaCodici[i], pListaEstensioni[i]);
      // False keeps the commit for the end of the loop; committing per article would leave earlier
      // rows written when a later one fails.
      ricalcolo->CalcolaAggiorna(false);
      if (pOnArticoloCalcolato) pOnArticoloCalcolato(i, *ricalcolo);
    }
    if (FlagChiudiTransazione && pTransactionRif->InTransaction()) pTransactionRif->CommitRetaining();
  } catch (...) {
    // The recalculation's own failure is the one the caller hears about.
    try {
      chiudi();
    } catch (const std::exception& e) {
      ServiceLog().error(std::string("TRicalcolatoreProgressivi: rollback after a failed recalculation failed: ") +
                         e.what());
    }
    ricalcolo.reset();
    throw;
  }
  chiudi();
}

}  // namespace corvan
