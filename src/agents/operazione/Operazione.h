#pragma once
// The one frame of every warehouse operation. An agent states how each of its
// operations opens as a value (AperturaOperazione: which opener, where the
// warehouse comes from, whether parameters are kept, which TABX names and
// per-user values are read together), and Esegui runs it:
//
//   open (once) -> turn (its key read before the transaction) -> begin ->
//   work -> commit, or rollback and the route's failure policy
//
// with, as an option of the opening, the work tried again from "begin" when it
// clashes with another terminal, for a bounded time, under the same turn.
//
// What the frame opens (user and company, the current-user component, the
// company database, the one transaction of the operation, the TABX reader,
// the parameters read so far) is owned here; statements made by the agent on
// Db() and GetTransaction() must be destroyed before the frame (declare the
// frame first among the agent's members). The transaction is a snapshot that
// does not wait for locks; only the frame's commit keeps its work, and
// whatever is still active when the operation ends, or when it fails, is
// rolled back before the turn is released. One request's thread only.

#include <cstdint>
#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "agents/bodies/TRequest.h"
#include "agents/operazione/AperturaOperazione.h"
#include "agents/bodies/TResponse.h"
#include "db/turni/SharedTurn.h"

namespace corvan {

class Database;
class Transaction;
class TTabXAccess;
class TKVBUser;

// The answer of the goods-receipt and location routes to a request without
// company: this bare text, not a JSON object.
inline constexpr const char* kDittaMancante = "Ditta mancante";

// The company database of the request cannot be opened (the message is the
// opener's wording).
class CompanyDatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How a failure of the interactive company-database opener is worded.
enum class ErroreConnessione {
  Semplice,  // "Connessione database non riuscita"; the reason only in the log
  ConCausa,  // the same, CR, and Firebird's reason
};

// A request of a WebConDitta route without company.
class ErroreDittaMancante : public std::runtime_error {
 public:
  ErroreDittaMancante() : std::runtime_error(kDittaMancante) {}
};

class Operazione {
 public:
  Operazione();
  ~Operazione();
  Operazione(const Operazione&) = delete;
  Operazione& operator=(const Operazione&) = delete;

  // Runs one operation as `apertura` says: the reply starts with its
  // statusIniziale and an empty Messaggio; `turno()` (when given) runs once
  // after the opening and before the first begin, and what it returns is held
  // until the operation has ended; `lavoro(reply)` fills the reply. The
  // opening runs once, whatever the tries. With Fallimento::Status never
  // throws.
  template <class Reply, class Lavoro>
  Reply Esegui(const AperturaOperazione& apertura, const TRequest& request,
               const std::function<SharedTurn()>& turno, Lavoro&& lavoro);
  template <class Reply, class Lavoro>
  Reply Esegui(const AperturaOperazione& apertura, const TRequest& request, Lavoro&& lavoro) {
    return Esegui<Reply>(apertura, request, {}, std::forward<Lavoro>(lavoro));
  }

  // Runs once when the operation ends, committed or not (a lock on a document
  // line held by the work, for instance).
  void AllaFine(std::function<void()> fine) { allaFine_ = std::move(fine); }
  // The frame works on `db` instead of opening the company database; the
  // caller keeps it attached while the frame lives (tools and tests that
  // hold their own attachment).
  void SuDatabase(Database& db) { dato_ = &db; }
  // How many times this frame has opened a company database (one operation:
  // at most once).
  int AperturaDatabase() const { return aperture_; }

  std::int32_t UtenteId() const { return utenteId_; }
  const std::string& Ditta() const { return ditta_; }

  // The current-user component for the request's user and company, opened on
  // first use. Throws "File \"...\" non trovato" and "Fallita connesione
  // archivio USER.FDB" CR + the cause, as the component's opener words them.
  TKVBUser& UtenteCorrente();
  // The company database the opening attached.
  Database& Db();

  // The operation's transaction (concurrency, nowait; read-only when the
  // opening says so): created on first use. The frame begins and ends it; a
  // turn that must read before its key is known begins it itself
  // (IniziaTransazione) and may leave it to the frame, which begins again.
  Transaction& GetTransaction();
  void IniziaTransazione();
  // Rolls back when active; never throws.
  void AnnullaSeAttiva() noexcept;

  // The TABX reader, bound to the database and the user, created on first use.
  TTabXAccess& GetTabXAccess();

  // A parameter as text (empty when missing), as a flag (true only for exactly
  // "1") or as a whole number (0 when empty or not a number); kept as the
  // opening says.
  std::string Parametro(const std::string& nome, FonteParametro fonte);
  bool Flag(const std::string& nome, FonteParametro fonte) { return Parametro(nome, fonte) == "1"; }
  std::int32_t Intero(const std::string& nome, FonteParametro fonte);

  // The user's current warehouse from the opening's source; read once.
  std::int32_t Magazzino();

  // Status "-1" and the failure's text.
  static void ImpostaErrore(std::exception_ptr errore, TResponse& reply) noexcept;

 private:
  // The opening: the request's user and company (checked as the failure
  // policy says), the current-user component when the opening reads from it,
  // the company database.
  void Apri(const AperturaOperazione& apertura, const TRequest& request);
  void ApriArchivioUtente();
  void ApriConOpener(ErroreConnessione errore, std::string* magazzino);
  // Begins the transaction and reads the opening's TABX names together.
  void Inizia();
  void Commit();
  // The names among `nomi` not read yet, the current user's read together by
  // one statement and the TABX ones by another, kept for the operation (the
  // same answers as reading them one by one). A failure keeps nothing: each
  // is then read, and fails, on its own when asked for.
  void PrecaricaParametri(const std::vector<std::pair<std::string, FonteParametro>>& nomi, bool tabX);
  std::int32_t MagazzinoUtenteCorrente();
  std::int32_t MagazzinoValoriUtente();
  void Termina() noexcept;

  const AperturaOperazione* apertura_ = nullptr;
  int aperture_ = 0;
  std::function<void()> allaFine_;
  std::int32_t utenteId_ = 0;
  std::string ditta_;
  std::unique_ptr<TKVBUser> utente_;
  std::unique_ptr<Database> database_;
  Database* dato_ = nullptr;  // given by SuDatabase, not owned
  std::unique_ptr<Transaction> transazione_;
  std::unique_ptr<TTabXAccess> tabX_;
  std::map<std::string, std::string> parametri_;
  std::optional<std::int32_t> magazzino_;
  // The text of "MagazzinoCorrente" when it came with the company database.
  std::optional<std::string> magazzinoTesto_;
};

// A short pause before the next try of a clashing operation, longer at each
// try, never in step with the other terminal.
std::chrono::milliseconds PausaTraTentativi(int tentativo);

template <class Reply, class Lavoro>
Reply Operazione::Esegui(const AperturaOperazione& apertura, const TRequest& request,
                         const std::function<SharedTurn()>& turno, Lavoro&& lavoro) {
  apertura_ = &apertura;
  auto nuova = [&] {
    Reply reply;
    reply.Status = apertura.statusIniziale;
    reply.Messaggio.clear();
    return reply;
  };
  Reply reply = nuova();
  try {
    Apri(apertura, request);
    SharedTurn guardia;
    if (turno) guardia = turno();
    const auto scadenza = std::chrono::steady_clock::now() + apertura.tempoTentativi;
    for (int tentativo = 1;; ++tentativo) {
      try {
        if (apertura.transazione) Inizia();
        lavoro(reply);
        if (apertura.fine == Fine::Commit) Commit();
        break;
      } catch (...) {
        // Undone before the turn goes, so the next holder never meets this
        // operation's pending rows.
        AnnullaSeAttiva();
        bool conflitto = false;
        try {
          throw;
        } catch (const std::exception& e) {
          conflitto = apertura.conflitto && apertura.conflitto(e);
        } catch (...) {
        }
        if (!conflitto) throw;
        const auto pausa = PausaTraTentativi(tentativo);
        if (std::chrono::steady_clock::now() + pausa >= scadenza) {
          ImpostaErrore(std::current_exception(), reply);
          reply.Messaggio = std::string(apertura.avvisoTentativi) + "\r" + reply.Messaggio;
          break;
        }
        std::this_thread::sleep_for(pausa);
        reply = nuova();
      }
    }
    AnnullaSeAttiva();
  } catch (...) {
    AnnullaSeAttiva();
    Termina();
    if (apertura.fallimento != Fallimento::Status) throw;
    ImpostaErrore(std::current_exception(), reply);
    return reply;
  }
  Termina();
  return reply;
}

}  // namespace corvan
