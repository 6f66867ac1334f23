/*
 * Implements the non-template steps that Esegui runs: opening the request's database, beginning
 * and ending its one transaction, reading parameters and wording failures. Apri fixes user and
 * company first, because each later opener is keyed by them. The current-user component, the
 * transaction and the TABX reader are then created on demand and reused, so a new try restarts the
 * same transaction object rather than building another. Parameters pass through one map that Apri
 * and Inizia fill in groups and Parametro consults before reading anything singly.
 */
#include "agents/operazione/Operazione.h"

#include <algorithm>
#include <random>
#include <stdexcept>

#include "base/ErrorTypeName.h"
#include "base/ServiceLog.h"
#include "base/Text.h"
#include "utenti/ApriDatabaseDitta.h"
#include "utenti/TKVBUser.h"
#include "utenti/TQuibIni22.h"
#include "db/archivio/ApriArchivio.h"
#include "db/Database.h"
#include "db/archivio/TTabXAccess.h"
#include "db/Transaction.h"
#include "db/archivio/Transazioni.h"

namespace corvan {

namespace {

constexpr const char* kConnessioneNonRiuscita = "Connessione database non riuscita";

// A failure of the session itself, worded for the terminal.
class ErroreSessione : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace

Operazione::Operazione() = default;

// Member order releases the reader and the transaction before the database they
// work on; what was not committed rolls back with the transaction.
Operazione::~Operazione() = default;

// The value is built once, on the first call, and lives until the program ends, so the pointer
// Esegui keeps to it cannot dangle during an operation.
const AperturaOperazione& AperturaTransazioniProprie() {
  static const AperturaOperazione kApertura = [] {
    AperturaOperazione apertura;
    apertura.fallimento = Fallimento::WebConDitta;
    apertura.database = DatabaseDitta::InterattivoConCausa;
    apertura.transazione = false;
    return apertura;
  }();
  return kApertura;
}

// The pause is drawn between 5 ms and a ceiling that grows by 20 ms per try up to 120: try 1 gives
// 5 to 20, try 3 gives 5 to 60, try 6 and later 5 to 120. Tries must count from 1, since 0 would
// put the ceiling below the lower bound, which the distribution does not allow. Each thread has
// its own generator, so no lock is needed.
std::chrono::milliseconds PausaTraTentativi(int tentativo) {
  thread_local std::mt19937 caso{std::random_device{}()};
  const int massimo = std::min(20 * tentativo, 120);
  return std::chrono::milliseconds(std::uniform_int_distribution<int>(5, massimo)(caso));
}

void Operazione::Apri(const AperturaOperazione& apertura, const TRequest& request) {
  // The user is checked before the company, so a request lacking both answers "Utente mancante".
  if (apertura.fallimento == Fallimento::Status) {
    if (request.UtenteId == 0) throw ErroreSessione("Utente mancante");
    utenteId_ = request.UtenteId;
    if (request.Ditta.empty()) throw ErroreSessione("Ditta mancante");
    ditta_ = request.Ditta;
  } else {
    if (apertura.fallimento == Fallimento::WebConDitta && request.Ditta.empty()) throw ErroreDittaMancante();
    utenteId_ = request.UtenteId;
    ditta_ = request.Ditta;
  }
  // Either choice needs the current-user component: one takes the archive path from it, the other
  // the warehouse. Opening it here makes its failure surface before the company database is
  // touched.
  const bool dallUtente =
      apertura.database == DatabaseDitta::ArchivioUtente || apertura.magazzino == FonteMagazzino::UtenteCorrente;
  if (dallUtente) {
    UtenteCorrente();
    PrecaricaParametri(apertura.parametri, false);
  }
  // With a database given by SuDatabase nothing is opened or counted, and magazzinoTesto_ stays
  // unset, so MagazzinoValoriUtente reads its own text.
  if (dato_) return;
  ++aperture_;
  switch (apertura.database) {
    case DatabaseDitta::ArchivioUtente:
      ApriArchivioUtente();
      break;
    case DatabaseDitta::Interattivo:
      if (apertura.magazzino == FonteMagazzino::ValoriUtente) {
        // Both values come from the same reading of the user directory; the
        // warehouse is still converted only when it is asked for.
        std::string magazzino;
        ApriConOpener(ErroreConnessione::Semplice, &magazzino);
        magazzinoTesto_ = magazzino;
      } else {
        ApriConOpener(ErroreConnessione::Semplice, nullptr);
      }
      break;
    case DatabaseDitta::InterattivoConCausa:
      ApriConOpener(ErroreConnessione::ConCausa, nullptr);
      break;
  }
}

// The member is set only after the opening succeeds; a failed one leaves it null and the next call
// tries again.
TKVBUser& Operazione::UtenteCorrente() {
  if (!utente_) {
    auto utente = std::make_unique<TKVBUser>();
    ApriUtenteCorrente(*utente, utenteId_, ditta_);
    utente_ = std::move(utente);
  }
  return *utente_;
}

void Operazione::ApriArchivioUtente() {
  const std::string archivio = Parametro("Archivio", FonteParametro::UtenteCorrente);
  if (archivio.empty())
    throw CompanyDatabaseError("Parametro \"Archivio\" non impostato nel PelkIni dell'utente " +
                               std::to_string(utenteId_));
  database_ = std::make_unique<Database>();
  try {
    ConnettiDaFile(*database_, archivio);
  } catch (const std::exception& e) {
    throw CompanyDatabaseError(std::string(kConnessioneNonRiuscita) + "\r" + ErrorMessage(e));
  }
}

// A non-null `magazzino` selects the overload that also returns the warehouse text. Failure shows
// as a null or unconnected database, which is turned into CompanyDatabaseError here.
void Operazione::ApriConOpener(ErroreConnessione errore, std::string* magazzino) {
  database_ = magazzino ? corvan::ApriDatabaseDitta(utenteId_, ditta_, *magazzino)
                        : corvan::ApriDatabaseDitta(utenteId_, ditta_);
  if (database_ && database_->Connected()) return;
  // No archive for the company, or none of the openings worked.
  const std::string causa = database_ ? database_->LastConnectionError() : std::string("archivio non impostato");
  ServiceLog().warning("Company database of user %d not opened: %s", static_cast<int>(utenteId_), causa);
  // An empty cause falls through to the bare wording, so the message never ends in a lone CR.
  if (errore == ErroreConnessione::ConCausa && !causa.empty())
    throw CompanyDatabaseError(std::string(kConnessioneNonRiuscita) + "\r" + causa);
  throw CompanyDatabaseError(kConnessioneNonRiuscita);
}

Database& Operazione::Db() {
  if (dato_) return *dato_;
  if (!database_ || !database_->Connected()) throw CompanyDatabaseError(kConnessioneNonRiuscita);
  return *database_;
}

// The options are fixed when the object is first created, so soloLettura counts only if the
// opening is already set by then.
Transaction& Operazione::GetTransaction() {
  if (!transazione_) {
    TpbSet parametri{Tpb::concurrency, Tpb::nowait};
    if (apertura_ && apertura_->soloLettura) parametri.insert(Tpb::read);
    transazione_ = std::make_unique<Transaction>(Db(), parametri);
  }
  return *transazione_;
}

void Operazione::IniziaTransazione() { GetTransaction().Start(); }

void Operazione::Inizia() {
  // The transaction must start before the TABX names are read, so that they come from the same
  // snapshot as the work.
  IniziaTransazione();
  // Names kept only for one try are read again in the new snapshot.
  if (apertura_ && !apertura_->conservaParametri)
    for (const auto& [nome, fonte] : apertura_->parametri)
      if (fonte != FonteParametro::UtenteCorrente) parametri_.erase(nome);
  if (apertura_) PrecaricaParametri(apertura_->parametri, true);
}

void Operazione::Commit() {
  // Nothing to commit is not an error: the work may have used no transaction of the frame, or
  // already ended it.
  if (transazione_ && transazione_->InTransaction()) transazione_->Commit();
}

// Esegui calls this after its turn has gone out of scope and the rollback has been attempted, so
// the AllaFine function runs without the turn and without an opening to consult.
void Operazione::Termina() noexcept {
  // The opening is the caller's and need not outlive the operation.
  apertura_ = nullptr;
  if (!allaFine_) return;
  try {
    allaFine_();
  } catch (...) {
    // What the operation holds goes with the frame in any case.
  }
}

void Operazione::AnnullaSeAttiva() noexcept {
  if (!transazione_ || !transazione_->InTransaction()) return;
  try {
    transazione_->Rollback();
  } catch (...) {
    // The transaction ends with the attachment; nothing of it was committed.
  }
}

TTabXAccess& Operazione::GetTabXAccess() {
  if (!tabX_) {
    tabX_ = std::make_unique<TTabXAccess>();
    tabX_->SetDatabase(&Db());
    tabX_->SetTransaction(&GetTransaction());
    tabX_->SetUtente(utenteId_);
  }
  return *tabX_;
}

std::string Operazione::Parametro(const std::string& nome, FonteParametro fonte) {
  // The map is keyed by name alone: once a name is held, its value is returned whatever `fonte`
  // asks for.
  if (auto trovato = parametri_.find(nome); trovato != parametri_.end()) return trovato->second;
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
  if (apertura_ && apertura_->conservaParametri) parametri_.emplace(nome, valore);
  return valore;
}

void Operazione::PrecaricaParametri(const std::vector<std::pair<std::string, FonteParametro>>& nomi, bool tabX) {
  if (!tabX) {
    // The current user's values, by one statement of their own.
    std::vector<std::string> dellUtente;
    for (const auto& [nome, fonte] : nomi)
      if (fonte == FonteParametro::UtenteCorrente && !parametri_.count(nome)) dellUtente.push_back(nome);
    if (dellUtente.empty()) return;
    try {
      std::vector<std::string> valori = UtenteCorrente().GetParamsPelk(dellUtente);
      // Values match names by position. A name listed twice is harmless, as emplace keeps the
      // first value.
      for (std::size_t i = 0; i < dellUtente.size(); ++i) parametri_.emplace(dellUtente[i], std::move(valori[i]));
    } catch (const std::exception&) {
      // Each is read, and fails, on its own when asked for.
    }
    return;
  }
  std::vector<std::pair<std::string, bool>> daLeggere;
  for (const auto& [nome, fonte] : nomi) {
    if (fonte == FonteParametro::UtenteCorrente || parametri_.count(nome)) continue;
    // The first source listed wins: "A" as TabX followed by "A" as TabXUtente sends only the
    // company-wide read.
    bool giaInLista = false;
    for (const auto& letto : daLeggere) giaInLista = giaInLista || letto.first == nome;
    if (!giaInLista) daLeggere.emplace_back(nome, fonte == FonteParametro::TabXUtente);
  }
  if (daLeggere.empty()) return;
  std::vector<std::string> valori;
  try {
    valori = GetTabXAccess().LeggiParametri(daLeggere);
  } catch (const std::exception&) {
    return;
  }
  for (std::size_t i = 0; i < daLeggere.size(); ++i) parametri_.emplace(daLeggere[i].first, std::move(valori[i]));
}

std::int32_t Operazione::Intero(const std::string& nome, FonteParametro fonte) {
  return ReadInteger(Parametro(nome, fonte), IntegerRule::ZeroIfNotNumber);
}

std::int32_t Operazione::Magazzino() {
  if (apertura_ && apertura_->magazzino == FonteMagazzino::ValoriUtente) return MagazzinoValoriUtente();
  return MagazzinoUtenteCorrente();
}

std::int32_t Operazione::MagazzinoUtenteCorrente() {
  // The optional tells "not read yet" from a warehouse of 0, so 0 is kept too.
  if (!magazzino_) magazzino_ = Intero("MagazzinoCorrente", FonteParametro::UtenteCorrente);
  return *magazzino_;
}

std::int32_t Operazione::MagazzinoValoriUtente() {
  if (magazzino_) return *magazzino_;
  std::string testo = magazzinoTesto_ ? *magazzinoTesto_
                                      : TQuibIni22::DelServizio().ValoreVeltoUser(utenteId_, ditta_,
                                                                                  "MagazzinoCorrente", "");
  // Empty text becomes "0" because the strict conversion below is meant to fail on text that is
  // not a number. After such a failure magazzino_ stays unset, and the next call converts again.
  if (testo.empty()) testo = "0";
  magazzino_ = ReadInteger(testo, IntegerRule::ErrorIfNotNumber);
  return *magazzino_;
}

// `errore` must hold an exception; rethrowing it is how its text is reached. Only Status and
// Messaggio change, so what the work had already put in the reply stays.
void Operazione::ImpostaErrore(std::exception_ptr errore, TResponse& reply) noexcept {
  reply.Status = kStatusFallito;
  try {
    std::rethrow_exception(errore);
  } catch (const std::exception& e) {
    reply.Messaggio = ErrorMessage(e);
  } catch (...) {
    reply.Messaggio = "Errore sconosciuto";
  }
}

}  // namespace corvan
