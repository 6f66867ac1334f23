#pragma once
// Assigning a storage location to an article: the UBICAZIONE of its PROGMAG
// row for the user's current warehouse and that warehouse's latest opening
// period. Several locations are joined with ","; the stored text is cut to 12
// characters. Every assignment is logged in LOG_POSIZIONAMENTI_S.
//
// Works on a company database owned by the caller, which must outlive it.
// Database errors propagate. One request's thread only.

#include <string>

#include "agents/posizarticoli/TPosizArticoliAssegnaUbicazioneRequest.h"
#include "base/TResponse.h"

namespace corvan {

class Database;

class TPosizArticoli {
 public:
  static constexpr size_t kLunghezzaUbicazione = 12;

  explicit TPosizArticoli(Database& db) : db_(db) {}

  // `magazzino` is the user's "MagazzinoCorrente" ("0" when empty).
  TResponse AssegnaUbicazione(const TPosizArticoliAssegnaUbicazioneRequest& request, const std::string& magazzino);

  // Whether `richiesta` is already among the locations of `attuale`.
  static bool UbicazionePresente(const std::string& attuale, const std::string& richiesta);

 private:
  Database& db_;
};

}  // namespace corvan
