#pragma once
// What one warehouse operation opens, owned in one place: the user and company
// of the request, the current-user component, the company database, the one
// transaction of the operation, the TABX reader and the parameters read so
// far. The session decides nothing on its own: each agent's opening says which
// database opener it uses, where its warehouse comes from, whether parameters
// are kept for the operation and in which transaction TABX is read, by calling
// the matching member below.
//
// Ownership: the session owns everything it opens; statements made by the
// agent on Db() and GetTransaction() must be destroyed before the session.
// The transaction is a snapshot that does not wait for locks; only an explicit
// commit by the operation keeps its work, anything else rolls back. One
// request's thread only.

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "agents/bodies/TRequest.h"
#include "agents/bodies/TResponse.h"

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

// Where a parameter is read.
enum class FonteParametro {
  UtenteCorrente,  // the current-user component (per user and company)
  TabX,            // TABX, company-wide
  TabXUtente,      // TABX, for the request's user only
};

// How a failure of the interactive company-database opener is worded.
enum class ErroreConnessione {
  Semplice,  // "Connessione database non riuscita"; the reason only in the log
  ConCausa,  // the same, CR, and Firebird's reason
};

// In which transaction the TABX reader reads.
enum class TransazioneTabX {
  // The operation's, created when the first read needs it.
  DellOperazione,
  // The operation's when it exists at the first read; otherwise every read in
  // a transaction of its own, for the rest of the operation.
  DellOperazioneSeEsiste,
};

class TSessioneAgente {
 public:
  TSessioneAgente();
  ~TSessioneAgente();
  TSessioneAgente(const TSessioneAgente&) = delete;
  TSessioneAgente& operator=(const TSessioneAgente&) = delete;

  // "Utente mancante" for UtenteId 0, then "Ditta mancante" for an empty Ditta.
  void ImpostaUtenteDitta(const TRequest& request);
  // The same without the checks, for routes whose caller has checked already.
  void Imposta(std::int32_t utente, const std::string& ditta);
  std::int32_t UtenteId() const { return utenteId_; }
  const std::string& Ditta() const { return ditta_; }

  // The current-user component for the request's user and company: opened
  // once; a later call for the same user and company does nothing. Throws
  // "File \"...\" non trovato" and "Fallita connesione archivio USER.FDB" CR +
  // the cause, as the component's opener words them.
  void ApriSessioneUtente();
  TKVBUser& UtenteCorrente();

  // The company database from the current user's "Archivio", opened the
  // strict way (with the "dati.ini" beside it). A failure reads "Connessione
  // database non riuscita" CR + the cause. Does nothing once attached.
  void ApriArchivioUtente();
  // The company database through the interactive opener of the user's
  // company, a failure worded as `errore` says. Does nothing once attached.
  void ApriDatabaseDitta(ErroreConnessione errore);
  // The same (bare wording), keeping the user's "MagazzinoCorrente" text from
  // the same reading of the user directory for MagazzinoValoriUtente().
  void ApriDatabaseDittaConMagazzino();
  Database& Db();
  bool DatabaseAperto() const;

  // The operation's transaction (concurrency, nowait): created on first use,
  // not started. IniziaTransazione starts it.
  Transaction& GetTransaction();
  // For an operation that writes nothing, before its transaction is created:
  // that transaction is read-only ("isc_tpb_read"), still a snapshot that
  // does not wait.
  void SoloLettura() { soloLettura_ = true; }
  void IniziaTransazione();
  // Commits the operation's work; the only way it is kept.
  void Commit();
  // Rolls back when active; never throws.
  void AnnullaSeAttiva() noexcept;

  // Where the TABX reader reads; the default is DellOperazioneSeEsiste. Must
  // be chosen before the first read.
  void LeggiTabX(TransazioneTabX transazione) { transazioneTabX_ = transazione; }
  // The TABX reader, bound to the database and the user, created on first use.
  TTabXAccess& GetTabXAccess();

  // From now on each parameter is read once and kept for the rest of the
  // operation; without it, every use reads anew.
  void ConservaParametri() { conservaParametri_ = true; }
  // A parameter as text (empty when missing), as a flag (true only for exactly
  // "1") or as a whole number (0 when empty or not a number).
  std::string Parametro(const std::string& nome, FonteParametro fonte);
  bool Flag(const std::string& nome, FonteParametro fonte) { return Parametro(nome, fonte) == "1"; }
  std::int32_t Intero(const std::string& nome, FonteParametro fonte);
  // With ConservaParametri: the names among `nomi` not read yet, the current
  // user's read together by one statement and the TABX ones by another, and
  // kept as Parametro keeps them (the same answers as reading them one by
  // one). A failure keeps nothing: each is
  // then read, and fails, on its own when asked for.
  void PrecaricaParametri(const std::vector<std::pair<std::string, FonteParametro>>& nomi);

  // The user's "MagazzinoCorrente" from the current-user component; 0 when it
  // is empty or not a number. Read once.
  std::int32_t MagazzinoUtenteCorrente();
  // The user's "MagazzinoCorrente" from the settings object (or the reading
  // ApriDatabaseDittaConMagazzino kept); empty counts as 0, any other text
  // that is not a number throws NotAnInteger. Read once.
  std::int32_t MagazzinoValoriUtente();

  // Runs one operation: the reply starts with `statusIniziale` and an empty
  // Messaggio; `lavoro(reply)` fills it. Any failure makes Status "-1" and
  // Messaggio its text, keeping what the reply already holds. Whatever the
  // operation did not commit is rolled back. Never throws.
  template <class Reply, class Lavoro>
  Reply Esegui(const char* statusIniziale, Lavoro&& lavoro) {
    Reply reply;
    reply.Status = statusIniziale;
    reply.Messaggio.clear();
    try {
      lavoro(reply);
    } catch (...) {
      ImpostaErrore(std::current_exception(), reply);
    }
    AnnullaSeAttiva();
    return reply;
  }

  // Status "-1" and the failure's text.
  static void ImpostaErrore(std::exception_ptr errore, TResponse& reply) noexcept;

 private:
  void ApriConOpener(ErroreConnessione errore, std::string* magazzino);

  std::int32_t utenteId_ = 0;
  std::string ditta_;
  std::unique_ptr<TKVBUser> utente_;
  std::unique_ptr<Database> database_;
  std::unique_ptr<Transaction> transazione_;
  bool soloLettura_ = false;
  std::unique_ptr<TTabXAccess> tabX_;
  TransazioneTabX transazioneTabX_ = TransazioneTabX::DellOperazioneSeEsiste;
  bool conservaParametri_ = false;
  std::map<std::string, std::string> parametri_;
  std::optional<std::int32_t> magazzino_;
  // The text of "MagazzinoCorrente" when it came with the company database.
  std::optional<std::string> magazzinoTesto_;
};

}  // namespace corvan
