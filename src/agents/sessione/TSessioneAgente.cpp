/*
 * Holds what one operation needs and opens most of it on first use, each piece building on an
 * earlier one. The user and company come first, since both the current-user component and the
 * company database are opened from them. The transaction and the TABX reader need that database
 * already attached, because they obtain it through Db(), which throws otherwise. Parameters come
 * from the component or from the reader, optionally through a cache, and the warehouse number is
 * kept once it has been converted.
 */
#include "agents/sessione/TSessioneAgente.h"

#include <stdexcept>

#include "base/ErrorTypeName.h"
#include "base/ServiceLog.h"
#include "base/Text.h"
#include "config/ApriDatabaseDitta.h"
#include "config/TKVBUser.h"
#include "config/TQuibIni22.h"
#include "db/archivio/ApriArchivio.h"
#include "db/Database.h"
#include "db/archivio/TTabXAccess.h"
#include "db/Transaction.h"
#include "db/Transazioni.h"

namespace corvan {

namespace {

constexpr const char* kConnessioneNonRiuscita = "Connessione database non riuscita";

// A failure of the session itself, worded for the terminal.
class ErroreSessione : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace

TSessioneAgente::TSessioneAgente() = default;

// The reader and the transaction go before the database they work on; what
// the operation did not commit rolls back with the transaction.
TSessioneAgente::~TSessioneAgente() {
  tabX_.reset();
  transazione_.reset();
  database_.reset();
  utente_.reset();
}

void TSessioneAgente::ImpostaUtenteDitta(const TRequest& request) {
  // The user is checked before the company, so a request lacking both is answered "Utente
  // mancante".
  if (request.UtenteId == 0) throw ErroreSessione("Utente mancante");
  utenteId_ = request.UtenteId;
  if (request.Ditta.empty()) throw ErroreSessione("Ditta mancante");
  ditta_ = request.Ditta;
}

void TSessioneAgente::Imposta(std::int32_t utente, const std::string& ditta) {
  utenteId_ = utente;
  ditta_ = ditta;
}

void TSessioneAgente::ApriSessioneUtente() {
  if (!utente_) utente_ = std::make_unique<TKVBUser>();
  // The component is reused only while user, company and connection all still match; otherwise the
  // same object is opened again, so references to it stay valid.
  if (utente_->CodiceUtente() == utenteId_ && utente_->DittaUtente() == ditta_ && utente_->DBUser().Connected())
    return;
  ApriUtenteCorrente(*utente_, utenteId_, ditta_);
}

TKVBUser& TSessioneAgente::UtenteCorrente() {
  // Opens only when no component exists yet. After a later change of user or company,
  // ApriSessioneUtente is what moves an existing component to the new identity.
  if (!utente_) ApriSessioneUtente();
  return *utente_;
}

void TSessioneAgente::ApriArchivioUtente() {
  if (DatabaseAperto()) return;
  const std::string archivio = Parametro("Archivio", FonteParametro::UtenteCorrente);
  if (archivio.empty())
    throw CompanyDatabaseError("Parametro \"Archivio\" non impostato nel PelkIni dell'utente " +
                               std::to_string(utenteId_));
  if (!database_) database_ = std::make_unique<Database>();
  try {
    ConnettiDaFile(*database_, archivio);
  } catch (const std::exception& e) {
    throw CompanyDatabaseError(std::string(kConnessioneNonRiuscita) + "\r" + ErrorMessage(e));
  }
}

void TSessioneAgente::ApriDatabaseDitta(ErroreConnessione errore) {
  if (DatabaseAperto()) return;
  ApriConOpener(errore, nullptr);
}

void TSessioneAgente::ApriDatabaseDittaConMagazzino() {
  if (DatabaseAperto()) return;
  // A warehouse number already converted would take precedence over any text, so the text is not
  // asked for.
  if (magazzino_) return ApriConOpener(ErroreConnessione::Semplice, nullptr);
  // Both values come from the same reading of the user directory; the
  // warehouse is still converted only when it is asked for.
  std::string magazzino;
  ApriConOpener(ErroreConnessione::Semplice, &magazzino);
  // Reached only when the opening succeeded, since ApriConOpener throws otherwise; a failed
  // opening leaves no warehouse text behind.
  magazzinoTesto_ = magazzino;
}

void TSessioneAgente::ApriConOpener(ErroreConnessione errore, std::string* magazzino) {
  database_ = magazzino ? corvan::ApriDatabaseDitta(utenteId_, ditta_, *magazzino)
                        : corvan::ApriDatabaseDitta(utenteId_, ditta_);
  if (DatabaseAperto()) return;
  // No archive for the company, or none of the openings worked.
  const std::string causa = database_ ? database_->LastConnectionError() : std::string("archivio non impostato");
  ServiceLog().warning("Company database of user %d not opened: %s", static_cast<int>(utenteId_), causa);
  if (errore == ErroreConnessione::ConCausa && !causa.empty())
    throw CompanyDatabaseError(std::string(kConnessioneNonRiuscita) + "\r" + causa);
  throw CompanyDatabaseError(kConnessioneNonRiuscita);
}

Database& TSessioneAgente::Db() {
  if (!database_ || !database_->Connected()) throw CompanyDatabaseError(kConnessioneNonRiuscita);
  return *database_;
}

bool TSessioneAgente::DatabaseAperto() const { return database_ && database_->Connected(); }

Transaction& TSessioneAgente::GetTransaction() {
  if (!transazione_) {
    TpbSet parametri{Tpb::concurrency, Tpb::nowait};
    // The parameters are fixed when the transaction is created, so SoloLettura called after the
    // first GetTransaction changes nothing.
    if (soloLettura_) parametri.insert(Tpb::read);
    transazione_ = std::make_unique<Transaction>(Db(), parametri);
  }
  return *transazione_;
}

void TSessioneAgente::IniziaTransazione() { GetTransaction().Start(); }

void TSessioneAgente::Commit() { GetTransaction().Commit(); }

void TSessioneAgente::AnnullaSeAttiva() noexcept {
  // Does nothing after a full commit. After a retaining commit the transaction is still active,
  // and only the work done since then is rolled back.
  if (!transazione_ || !transazione_->InTransaction()) return;
  try {
    transazione_->Rollback();
  } catch (...) {
    // The transaction ends with the attachment; nothing of it was committed.
  }
}

TTabXAccess& TSessioneAgente::GetTabXAccess() {
  if (!tabX_) {
    tabX_ = std::make_unique<TTabXAccess>();
    tabX_->SetDatabase(&Db());
    // The binding is chosen once, when the reader is created. With DellOperazioneSeEsiste, a
    // parameter read before the first GetTransaction leaves the reader without the operation's
    // transaction, even if one is created later.
    if (transazioneTabX_ == TransazioneTabX::DellOperazione)
      tabX_->SetTransaction(&GetTransaction());
    else if (transazione_)
      tabX_->SetTransaction(transazione_.get());
    tabX_->SetUtente(utenteId_);
  }
  return *tabX_;
}

std::string TSessioneAgente::Parametro(const std::string& nome, FonteParametro fonte) {
  // The cache is keyed by name alone, not by source: once a name is kept, asking for it from
  // another source returns the same text. Within one operation a name should therefore be read
  // from one source. Empty values are kept too, so a missing parameter is not looked up again.
  if (conservaParametri_) {
    auto trovato = parametri_.find(nome);
    if (trovato != parametri_.end()) return trovato->second;
  }
  std::string valore;
  switch (fonte) {
    case FonteParametro::UtenteCorrente:
      valore = UtenteCorrente().GetParamPelk(nome);
      break;
    case FonteParametro::TabX:
      valore = GetTabXAccess().LeggiParametro(nome, false);
      break;
    case FonteParametro::TabXUtente:
      valore = GetTabXAccess().LeggiParametro(nome, true);
      break;
  }
  if (conservaParametri_) parametri_.emplace(nome, valore);
  return valore;
}

void TSessioneAgente::PrecaricaParametri(const std::vector<std::pair<std::string, FonteParametro>>& nomi) {
  if (!conservaParametri_) return;
  // The current user's values, by one statement of their own.
  std::vector<std::string> dellUtente;
  for (const auto& [nome, fonte] : nomi)
    if (fonte == FonteParametro::UtenteCorrente && !parametri_.count(nome)) dellUtente.push_back(nome);
  if (!dellUtente.empty()) {
    try {
      std::vector<std::string> valori = UtenteCorrente().GetParamsPelk(dellUtente);
      // Values are matched to names by position. A name listed twice does no harm, because emplace
      // keeps the first entry.
      for (std::size_t i = 0; i < dellUtente.size(); ++i) parametri_.emplace(dellUtente[i], std::move(valori[i]));
    } catch (const std::exception&) {
      // Each is read, and fails, on its own when asked for.
    }
  }
  std::vector<std::pair<std::string, bool>> daLeggere;
  for (const auto& [nome, fonte] : nomi) {
    // Current-user names are skipped even when their joint read failed, so they are never looked
    // up in TABX instead.
    if (fonte == FonteParametro::UtenteCorrente || parametri_.count(nome)) continue;
    bool giaInLista = false;
    // One entry per name, and the first source listed wins: a name given as TabX and then as
    // TabXUtente is read once, company-wide.
    for (const auto& letto : daLeggere) giaInLista = giaInLista || letto.first == nome;
    if (!giaInLista) daLeggere.emplace_back(nome, fonte == FonteParametro::TabXUtente);
  }
  if (daLeggere.empty()) return;
  std::vector<std::string> valori;
  try {
    // This may be what creates the reader, so the choice of its transaction must be made before
    // preloading.
    valori = GetTabXAccess().LeggiParametri(daLeggere);
  } catch (const std::exception&) {
    return;
  }
  for (std::size_t i = 0; i < daLeggere.size(); ++i) parametri_.emplace(daLeggere[i].first, std::move(valori[i]));
}

std::int32_t TSessioneAgente::Intero(const std::string& nome, FonteParametro fonte) {
  return ReadInteger(Parametro(nome, fonte), IntegerRule::ZeroIfNotNumber);
}

std::int32_t TSessioneAgente::MagazzinoUtenteCorrente() {
  // The converted number is shared with MagazzinoValoriUtente, so whichever runs first settles it
  // for both. For the text "abc" this method stores 0, and the other then returns 0 instead of
  // throwing.
  if (!magazzino_) magazzino_ = Intero("MagazzinoCorrente", FonteParametro::UtenteCorrente);
  return *magazzino_;
}

std::int32_t TSessioneAgente::MagazzinoValoriUtente() {
  if (magazzino_) return *magazzino_;
  std::string testo = magazzinoTesto_ ? *magazzinoTesto_
                                      : TQuibIni22::DelServizio().ValoreVeltoUser(utenteId_, ditta_,
                                                                                  "MagazzinoCorrente", "");
  if (testo.empty()) testo = "0";
  // A text that is not a number throws before anything is stored, so a later call tries the
  // conversion again.
  magazzino_ = ReadInteger(testo, IntegerRule::ErrorIfNotNumber);
  return *magazzino_;
}

// Needs a non-null exception pointer, as rethrowing a null one is undefined; Esegui calls it
// inside its catch block, where one is current. Only Status and Messaggio change.
void TSessioneAgente::ImpostaErrore(std::exception_ptr errore, TResponse& reply) noexcept {
  reply.Status = "-1";
  try {
    std::rethrow_exception(errore);
  } catch (const std::exception& e) {
    reply.Messaggio = ErrorMessage(e);
  } catch (...) {
    reply.Messaggio = "Errore sconosciuto";
  }
}

}  // namespace corvan
