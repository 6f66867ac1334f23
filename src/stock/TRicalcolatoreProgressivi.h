#pragma once
// Recalculation of the stock progressives of a list of articles in one
// warehouse and period, with one TRicalcoloProgMag for the whole list (its
// statements are prepared once) and in one transaction.
//
// Use: construct, set the warehouse and period (any time before Calcola), add
// the articles touched while working (AggiungiArticolo), then Calcola. The
// list only grows: a second Calcola recalculates the same articles again.
//
// Transactions: as for TRicalcoloProgMag. Given a transaction, it must be
// active whenever this object runs a statement, and it is committed or rolled
// back (both retaining) only by Calcola(true). Without one, an own snapshot
// that does not wait for locks is started; it is rolled back at destruction if
// still active.
//
// Errors: those of the recalculation reach the caller unchanged, after the
// clean-up that Calcola describes.
//
// Lifetime: `Database` (and a given transaction) must outlive the object. One
// request's thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/Date.h"
#include "db/archivio/TransazioneInUso.h"
#include "stock/MagazzinoPeriodo.h"

namespace corvan {

class Database;
class Statement;
class Transaction;
class TRicalcoloProgMag;

class TRicalcolatoreProgressivi {
 public:
  // Works in the caller's `TransactionRif`.
  TRicalcolatoreProgressivi(Database& Database, Transaction& TransactionRif);
  // Starts a transaction of its own on `Database`.
  explicit TRicalcolatoreProgressivi(Database& Database);
  ~TRicalcolatoreProgressivi();

  TRicalcolatoreProgressivi(const TRicalcolatoreProgressivi&) = delete;
  TRicalcolatoreProgressivi& operator=(const TRicalcolatoreProgressivi&) = delete;

  // The three forms of TRicalcoloProgMag::ImpostaMagazzinoPeriodo.
  void ImpostaMagazzinoPeriodo(std::int32_t Magazzino, std::int32_t IDApertura, const Date& DataInizio,
                               const Date& DataFine);
  void ImpostaMagazzinoPeriodo(std::int32_t Magazzino, std::int32_t IDApertura, const Date& DataFine);
  void ImpostaMagazzinoPeriodo(std::int32_t Magazzino, const Date& DataFine);

  // Adds the article unless the list holds the same code and extension already
  // (compared exactly, letter case included).
  void AggiungiArticolo(const std::string& CodiceArticolo, const std::string& EstensioneArticolo = {});

  // Recalculates and writes every listed article in the order added. Nothing
  // at all happens for an empty list (no recalculator, no TABX read).
  // With `FlagChiudiTransazione`, the transaction is committed (retaining) when
  // every article succeeded, and otherwise rolled back (retaining), so either
  // all rows are written or none; without it, the rows written stay pending in
  // the transaction, also those before a failing article, and the caller
  // decides.
  void Calcola(bool FlagChiudiTransazione);

  Transaction& TransactionRif() const { return *pTransactionRif; }

  std::int32_t Magazzino() const { return pPeriodo.magazzino; }
  std::int32_t Apertura() const { return pPeriodo.apertura; }
  // Effective bounds, as TRicalcoloProgMag gives them.
  Date DataInizio() const { return pPeriodo.DataInizio(); }
  Date DataFine() const { return pPeriodo.DataFine(); }
  const std::vector<std::string>& ListaCodici() const { return pListaCodici; }
  const std::vector<std::string>& ListaEstensioni() const { return pListaEstensioni; }

  // Called by Calcola after each article has been written (not yet committed),
  // with its position in the list and the recalculator holding its values.
  // For progress reports; an exception thrown here fails the Calcola.
  using OsservatoreArticolo = std::function<void(std::size_t Indice, const TRicalcoloProgMag& Ricalcolo)>;
  void SetOnArticoloCalcolato(OsservatoreArticolo Osservatore) { pOnArticoloCalcolato = std::move(Osservatore); }

 private:
  void CalcolaLista(bool FlagChiudiTransazione);
  Statement& Istruzione(int indice);

  Database* pDatabase;
  MagazzinoPeriodo pPeriodo;
  // Declared before the statements, so that they go first.
  // The caller's transaction, or one of its own rolled back when this goes
  // unless Calcola... committed it.
  TransazioneInUso pTransactionRif;
  std::vector<std::string> pListaCodici;
  std::vector<std::string> pListaEstensioni;  // parallel to pListaCodici
  std::array<std::unique_ptr<Statement>, 2> pSQLArray;
  OsservatoreArticolo pOnArticoloCalcolato;
};

}  // namespace corvan
