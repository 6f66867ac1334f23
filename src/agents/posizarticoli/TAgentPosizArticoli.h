#pragma once
// Assigning a storage location to an article: the UBICAZIONE of its PROGMAG
// row for the user's current warehouse and that warehouse's latest opening
// period. Several locations are joined with ","; the stored text is cut to 12
// characters. Every assignment is logged in LOG_POSIZIONAMENTI_S, once.
// Simultaneous assignments to one article never lose one another: the update
// stores only over the location it decided on, and a terminal that finds it
// changed reads again and decides again (a bounded number of times).
//
// The assignment runs in the operation frame (Operazione): the company
// database of the request's user and company, through the interactive opener
// with Firebird's reason after CR in a failure; a request without company is
// answered with the bare text "Ditta mancante". The warehouse is the
// current-user component's "MagazzinoCorrente" text, read each time and bound
// as stored ("0" when empty), never converted. The assignment keeps
// transactions of its own. Database errors reach the web layer
// (CompanyDatabaseError when the database cannot be opened). One request's
// thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "agents/posizarticoli/PosizArticoliBodies.h"
#include "agents/operazione/Operazione.h"
#include "agents/bodies/TResponse.h"

namespace corvan {

class Database;

class TAgentPosizArticoli {
 public:
  static constexpr size_t kLunghezzaUbicazione = 12;

  TAgentPosizArticoli() = default;
  // On an attached company database the caller keeps, in warehouse
  // `magazzino` (as stored), instead of the user's.
  TAgentPosizArticoli(Database& db, std::string magazzino) : magazzino_(std::move(magazzino)) {
    operazione_.SuDatabase(db);
  }

  TResponse AssegnaUbicazione(const TPosizArticoliAssegnaUbicazioneRequest& request);

  // Whether `richiesta` is already among the locations of `attuale`.
  static bool UbicazionePresente(const std::string& attuale, const std::string& richiesta);

  // The frame, for tests.
  Operazione& Frame() { return operazione_; }

 private:
  struct Letto {
    std::string apertura = "0";  // latest opening of the warehouse, "0" when none
    std::int32_t id = 0;         // PROGMAG row, 0 when none
    std::string ubicazione;      // its location
  };
  // `magazzino` is the user's "MagazzinoCorrente" as stored ("0" when empty).
  TResponse Assegna(const TPosizArticoliAssegnaUbicazioneRequest& request, const std::string& magazzino);
  // The warehouse's latest opening and the article's row, as committed now.
  Letto Leggi(const std::string& magazzino, const std::string& articolo);
  Database& Db() { return operazione_.Db(); }

  Operazione operazione_;
  std::optional<std::string> magazzino_;
};

}  // namespace corvan
