#pragma once
// A company database with the empty schema and a small, known warehouse set-up
// for the stock progressive tests: warehouse 1 opened on 2024-01-01 (period 1)
// and on 2025-01-01 (period 2); the movement causals below; order causals OC
// (customer orders) and OF (supplier orders); TABX with opening causal APE,
// closing causal CHI, average-price method 0 and weighted-price criterion 0.
// Tests add movements, order lines and PROGMAG rows, each committed at once.
//
// Movement causals (multiplier of the on-hand quantity, other effects):
//   APE +1 opening          CHI -1 closing
//   ACQ +1 bought; last purchase date and price; average price
//   VEN -1 sold; last sale date; average price
//   RET +1 other loads      RDEC -1 other unloads   (no average price)
//   PCA pre-load            PSV pre-unload
//   DIF -1 defective        NOP +1 but moves nothing (NESSUNAOPERAZIONE),
//                           flagged for the average price

#include <optional>
#include <string>
#include <vector>

#include "base/Date.h"
#include "db/Database.h"
#include "support/DemoDatabases.h"

namespace corvan {
class Transaction;
}

namespace corvan::test {

constexpr Date Giorno(int anno, int mese, int giorno) { return Date{anno, mese, giorno}; }

// A stock movement; a missing extension is stored as NULL.
struct Movimento {
  std::string causale;
  Date data;
  double quantita = 0;
  double prezzo = 0;
  std::string codice = "ART";
  std::optional<std::string> estensione;
  int magazzino = 1;
  Date rifDataDoc;  // zero: NULL
  int rifRigaDoc = 0;
};

// An order line (MOVORD).
struct RigaOrdine {
  std::string causale;
  Date data;
  double ordinata = 0;
  double evasa = 0;
  double annullata = 0;
  int noEcommerce = 0;
  std::string codice = "ART";
  std::optional<std::string> estensione;
  int magazzino = 1;
};

// A PROGMAG row as stored.
struct RigaProgMag {
  int id = 0;
  int magazzino = 0;
  int apertura = 0;
  std::string codice;
  std::optional<std::string> estensione;
  double quantitaPresente = 0;
  double quantitaDifettosi = 0;
  double giacenzaInizialeDifettosi = 0;
  double ordiniCli = 0;
  double prezzoMedio = 0;
  double prezzoMedioPonderato = 0;
  std::optional<Date> ultimaDataAcquisto;
  std::optional<Date> ultimaDataVendita;
  int statusNegativita = 0;
  std::optional<std::string> ubicazione;
};

class MagazzinoDiProva {
 public:
  MagazzinoDiProva();

  Database& Db() { return db_; }
  const DemoDatabases& Demo() const { return demo_; }

  // Sets a global TABX setting (replacing one of the same name).
  void Impostazione(const std::string& nome, const std::string& testo);
  void RimuoviImpostazione(const std::string& nome);
  void Apertura(int magazzino, int idApertura, const Date& data);
  void Aggiungi(const Movimento& movimento);
  void Aggiungi(const RigaOrdine& riga);
  // A stored PROGMAG row with the given on-hand quantity; the other values 0.
  void Progressivo(int id, int apertura, const std::string& codice, const std::optional<std::string>& estensione,
                   double quantitaPresente, double giacenzaInizialeDifettosi = 0,
                   const std::optional<std::string>& ubicazione = std::nullopt, int magazzino = 1);

  // Rows of `codice` in the warehouse and period, any extension, by ID; read
  // through a new attachment, so only committed rows are seen.
  std::vector<RigaProgMag> Righe(const std::string& codice, int apertura = 2, int magazzino = 1);
  // The same read in `transazione`, which sees its own pending writes.
  std::vector<RigaProgMag> Righe(Transaction& transazione, const std::string& codice, int apertura = 2,
                                 int magazzino = 1);
  // Current value of the generator of PROGMAG IDs.
  long long UltimoIdProgMag();

 private:
  DemoDatabases demo_;
  Database db_;
  int prossimoMovimento_ = 1;
  int prossimoOrdine_ = 1;
  int prossimaImpostazione_ = 1;
};

}  // namespace corvan::test
