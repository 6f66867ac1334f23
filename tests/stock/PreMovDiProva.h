#pragma once
// Documents for the pre-movement tests, on the warehouse of MagazzinoDiProva
// (warehouse 1: periods 1 from 2024-01-01 and 2 from 2025-01-01) plus
// warehouse 2 (periods 1 from 2024-01-01 and 3 from 2026-01-01).
//
// Series (LINEE): V linked to warehouse 1, V2 linked to warehouse 2, VX with
// no linked warehouse. Document types (TIPIDOC, movement / pre-movement
// causal): TV VEN / PSV, TA ACQ / PCA, TSENZA VEN / none.
// Articles (ANAMAG): ART (extension NULL), VUOTA (extension ''), VAR/ROS,
// VAR/BLU, RITIRATO (STATUS 2).
// Users of the directory: 7 with MagazzinoCorrente=4 in company PROVA, 8 with
// MagazzinoCorrente=x.
//
// Every write is committed at once.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Date.h"
#include "stock/MagazzinoDiProva.h"

namespace corvan::test {

inline constexpr Date kDataDocumento{2026, 3, 10};

struct TestaDoc {
  int id = 5;
  std::string linea = "V";
  std::string tipo = "TV";
  Date data = kDataDocumento;
  std::string numero = "57";
  std::optional<std::string> cliente = "C001";
  std::optional<std::string> fornitore;  // not written for CORRISP
  std::optional<Date> dataMerce;         // departure or arrival, by class
  std::optional<int> divisa;
  std::optional<double> cambio;
  std::optional<int> inValuta;
};

struct RigaDoc {
  int nriga = 1;
  std::optional<std::string> codice = "ART";
  std::optional<std::string> estensione;
  std::optional<double> quantita = 2;
  std::optional<double> prezzo = 10;
  std::optional<double> sconto, sconto2, sconto3;
  std::optional<std::string> descrizione;
  std::optional<double> provvigione;
  std::optional<std::string> seriale;
  std::optional<Date> scadenza;
  std::optional<double> acquisto;         // not written for invoices
  std::optional<double> scontoApplicato;  // not written for invoices
  std::optional<int> rifMovOrd;           // not written for CORRISP
  std::optional<int> daDdt;               // invoices only
  std::optional<int> rifMovMag;
};

// A stored value as text (Statement::AsString); nullopt for NULL.
using Valore = std::optional<std::string>;
using RigaLetta = std::map<std::string, Valore>;

// An update run by another attachment and kept uncommitted while the object
// lives, so that a no-wait transaction touching the same row fails at once.
class Blocco {
 public:
  Blocco(const DemoDatabases& demo, const std::string& sql);
  ~Blocco();

 private:
  Database db_;
  std::unique_ptr<Transaction> t_;
};

class PreMovDiProva : public MagazzinoDiProva {
 public:
  PreMovDiProva();

  // Head and rows of a document of kind `linea` ("DDT", ..., "FATTURECAR").
  void Documento(const std::string& linea, const TestaDoc& testa, const std::vector<RigaDoc>& righe);
  // A MOVMAG row pointing back at a document, as a pre-movement does.
  void MovimentoDocumento(int id, int idDoc, const std::string& serie, const std::string& causale, int magazzino,
                          const std::string& codice, const std::optional<std::string>& estensione, double quantita,
                          int nriga);

  // Every column of the MOVMAG rows of document `idDoc`, by ID.
  std::vector<RigaLetta> MovimentiDocumento(int idDoc);
  // RIFMOVMAG of each row of the document, by NRIGA (nullopt for NULL).
  std::map<int, std::optional<long long>> Collegamenti(const std::string& linea, int idDoc);
  // A column of the PROGMAG row of an article (extension NULL or '') as
  // text; "(no row)" without one.
  std::string ValoreProgressivo(const std::string& colonna, int magazzino, int apertura, const std::string& codice);
  long long Generatore();
};

}  // namespace corvan::test
