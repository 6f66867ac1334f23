#pragma once
// Numbers of new delivery notes: the numbering settings of a line, the rule
// that turns a line's last number into the next one, and the per-line lock
// under which the service derives a number and keeps it until the creating
// operation has committed.
//
// Delivery-note numbers are legal document numbers: two notes of a line in one
// year (yearly mode) or of one date (latest-date mode) must never share one.
// Within this process, BloccoNumerazioneDDT lets only one operation at a time
// derive and hold a number of the same line of the same database; the holder
// reads the last number in a read-committed transaction, so it sees every note
// committed before it took the lock. Notes created at the same moment by other
// programs are not covered by the lock: the creator checks again before
// committing (TAgentFastDDT::ConfermaNumeroDDT).

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "db/turni/SharedTurn.h"

namespace corvan {

class Database;
class Transaction;

// How a line numbers its delivery notes.
struct NumerazioneLinea {
  enum class Modo {
    Generatore,      // the next value of the line's own generator
    Annuale,         // the year's highest number, plus one
    DataPiuRecente,  // the highest number of the line's latest date, plus one
  };
  int cifre = 4;            // 0: every note of the line gets "1" + extension
  std::string estensione;   // written after the counter
  Modo modo = Modo::Annuale;
  std::string generatore;   // Generatore mode only

  // The settings of `linea` as `t` sees them; a line without its row numbers
  // on 4 digits, yearly, without extension.
  static NumerazioneLinea Leggi(Database& db, Transaction& t, const std::string& linea);
};

// The longest number a delivery note holds.
inline constexpr std::size_t kLunghezzaMassimaNumeroDDT = 12;

// `valore` in decimal, left-padded with "0" to `cifre` characters; a longer
// value is written whole.
std::string ZeriASinistra(std::int64_t valore, int cifre);

// The number after `ultimo` (none: the first of the range): the counter in its
// first `cifre` characters plus one, padded, then `estensione`, or, when that
// is empty, whatever followed the counter in `ultimo`. A counter that is not a
// whole number throws NotAnInteger. Not cut to the column's length.
std::string NumeroSuccessivo(const std::optional<std::string>& ultimo, int cifre, std::string_view estensione);

// `numero` cut to its first 12 characters.
std::string TagliaNumeroDDT(std::string_view numero);

// No number could be reserved in time: another creation on the same line
// holds the numbering.
class NumerazioneOccupata : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Exclusive right to derive and hold the next number of one line of one
// database, across every service process on that database (SharedTurn:
// the in-process lock, then the turn in the turns database). Taken by the
// constructor, waiting at most `attesa` (NumerazioneOccupata after that);
// released by the destructor, which the owner runs only after its
// transaction has committed or rolled back. Not copied or moved; any thread.
class BloccoNumerazioneDDT {
 public:
  static constexpr std::chrono::milliseconds kAttesaMassima{10000};

  // `db` is named by its identity (DatabaseIdentity), read in a transaction
  // of its own; the line as the database compares it (TurnKey). The
  // turns database is the one for `db` (SharedTurn::PerDatabase).
  BloccoNumerazioneDDT(Database& db, const std::string& linea, std::chrono::milliseconds attesa = kAttesaMassima);
  // The same for a database whose identity is already known, with its turns
  // taken at `luogo`.
  BloccoNumerazioneDDT(std::string_view identita, const TurnPlace& luogo, const std::string& linea,
                       std::chrono::milliseconds attesa = kAttesaMassima);
  ~BloccoNumerazioneDDT();
  BloccoNumerazioneDDT(const BloccoNumerazioneDDT&) = delete;
  BloccoNumerazioneDDT& operator=(const BloccoNumerazioneDDT&) = delete;

 private:
  SharedTurn guardia_;
};

}  // namespace corvan
