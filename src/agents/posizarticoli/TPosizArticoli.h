#pragma once
// Assigning a storage location to an article: the UBICAZIONE of its PROGMAG
// row for the user's current warehouse and that warehouse's latest opening
// period. Several locations are joined with ","; the stored text is cut to 12
// characters. Every assignment is logged in LOG_POSIZIONAMENTI_S, once.
// Simultaneous assignments to one article never lose one another: the update
// stores only over the location it decided on, and a terminal that finds it
// changed reads again and decides again (a bounded number of times).
//
// TPosizArticoli is the agent: it opens the company database of the
// request's user and company and reads the user's warehouse, then runs
// AssegnazioneUbicazione on them. The assignment works on any attached company
// database the caller keeps (it must outlive it). Database errors propagate
// (CompanyDatabaseError when the database cannot be opened). One request's
// thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "agents/posizarticoli/PosizArticoliBodies.h"
#include "agents/sessione/TSessioneAgente.h"
#include "agents/bodies/TResponse.h"

namespace corvan {

class Database;

// The assignment on one company database, in a warehouse given as text.
class AssegnazioneUbicazione {
 public:
  explicit AssegnazioneUbicazione(Database& db) : db_(db) {}

  // `magazzino` is the user's "MagazzinoCorrente" as stored ("0" when empty).
  TResponse Assegna(const TPosizArticoliAssegnaUbicazioneRequest& request, const std::string& magazzino);

 private:
  struct Letto {
    std::string apertura = "0";  // latest opening of the warehouse, "0" when none
    std::int32_t id = 0;         // PROGMAG row, 0 when none
    std::string ubicazione;      // its location
  };
  // The warehouse's latest opening and the article's row, as committed now.
  Letto Leggi(const std::string& magazzino, const std::string& articolo);

  Database& db_;
};

class TPosizArticoli {
 public:
  static constexpr size_t kLunghezzaUbicazione = 12;

  TPosizArticoli() = default;

  // In the user's current warehouse, read through the current-user component.
  TResponse AssegnaUbicazione(const TPosizArticoliAssegnaUbicazioneRequest& request);

  // Whether `richiesta` is already among the locations of `attuale`.
  static bool UbicazionePresente(const std::string& attuale, const std::string& richiesta);

 private:
  TSessioneAgente sessione_;
};

}  // namespace corvan
