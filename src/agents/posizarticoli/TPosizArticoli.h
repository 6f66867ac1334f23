#pragma once
// Assigning a storage location to an article: the UBICAZIONE of its PROGMAG
// row for the user's current warehouse and that warehouse's latest opening
// period. Several locations are joined with ","; the stored text is cut to 12
// characters. Every assignment is logged in LOG_POSIZIONAMENTI_S, once.
// Simultaneous assignments to one article never lose one another: the update
// stores only over the location it decided on, and a terminal that finds it
// changed reads again and decides again (a bounded number of times).
//
// Works on the company database of the request's user and company, opened
// through the agent session, with the warehouse read through the current-user
// component; or on a database the caller opened and keeps (it must outlive
// this object). Database errors propagate (CompanyDatabaseError when the
// database cannot be opened). One request's thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "agents/posizarticoli/PosizArticoliBodies.h"
#include "agents/sessione/TSessioneAgente.h"
#include "base/TResponse.h"

namespace corvan {

class Database;

class TPosizArticoli {
 public:
  static constexpr size_t kLunghezzaUbicazione = 12;

  // Opens the company database of the request's user and company.
  explicit TPosizArticoli(const TRequest& request);
  explicit TPosizArticoli(Database& db) : db_(db) {}

  // In the user's current warehouse, read through the current-user component
  // (needs the first constructor).
  TResponse AssegnaUbicazione(const TPosizArticoliAssegnaUbicazioneRequest& request);
  // `magazzino` is the user's "MagazzinoCorrente" ("0" when empty).
  TResponse AssegnaUbicazione(const TPosizArticoliAssegnaUbicazioneRequest& request, const std::string& magazzino);

  // Whether `richiesta` is already among the locations of `attuale`.
  static bool UbicazionePresente(const std::string& attuale, const std::string& richiesta);

 private:
  struct Letto {
    std::string apertura = "0";  // latest opening of the warehouse, "0" when none
    std::int32_t id = 0;         // PROGMAG row, 0 when none
    std::string ubicazione;      // its location
  };
  // The warehouse's latest opening and the article's row, as committed now.
  Letto Leggi(const std::string& magazzino, const std::string& articolo);

  std::unique_ptr<TSessioneAgente> sessione_;
  Database& db_;
};

}  // namespace corvan
