#pragma once
// The world a warehouse operation opens, built once for every agent: the user
// and company of the request, the current-user component, the company
// database, the one transaction of the operation, the TABX reader, the
// parameters by kind, the user's current warehouse, and the catch-all that
// turns any failure into Status "-1" with its text.
//
// The agents differ in small ways that their users rely on; each difference is
// a field of VarianteSessione, chosen by the agent, never flattened here:
// - the first Status of a reply ("0" for the inventory, "1" for the fast
//   delivery note);
// - how the company database is opened and how its failure is worded;
// - where "MagazzinoCorrente" comes from and what a value that is not a number
//   means;
// - whether parameters are read once per operation or every time;
// - whether the TABX reader always reads in the operation's transaction or in
//   its own when none exists yet.
//
// Ownership: the session owns everything it opens; statements made by the
// agent on Db() and GetTransaction() must be destroyed before the session.
// The transaction is a snapshot that does not wait for locks; only an explicit
// commit by the operation keeps its work, anything else rolls back. One
// request's thread only.

#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <stdexcept>
#include <memory>
#include <string>

#include "base/TRequest.h"
#include "base/TResponse.h"

namespace corvan {

class Database;
class Transaction;
class TTabXAccess;
class TKVBUser;

struct VarianteSessione {
  // Status a reply starts with.
  const char* statusIniziale;
  // How the company database is opened:
  // - ArchivioUtente: "Archivio" read through the current-user component, the
  //   file opened the strict way (with the "dati.ini" beside it); a failure
  //   reads "Connessione database non riuscita" CR + the cause.
  // - ApriDatabaseDitta: the interactive opener of the user's company; a
  //   failure is the bare "Connessione database non riuscita".
  enum class Database { ArchivioUtente, ApriDatabaseDitta } database;
  // Where "MagazzinoCorrente" comes from:
  // - UtenteCorrente: the current-user component; 0 when it is not a number.
  // - ValoriUtente: the settings object; empty counts as 0, any other text
  //   that is not a number fails with the conversion error.
  enum class Magazzino { UtenteCorrente, ValoriUtente } magazzino;
  // Parameters read once per operation and kept, or read anew each time.
  bool parametriInCache;
  // The TABX reader reads in the operation's transaction (creating it when
  // needed), or in that transaction only when it already exists and otherwise
  // in one of its own.
  bool tabXSempreNellaTransazione;
  // With ApriDatabaseDitta: the failure carries Firebird's reason after a
  // carriage return (the routes whose failures reach the web layer), or is the
  // bare text with the reason only in the log.
  bool causaNelMessaggio = false;
};

// The inventory agent.
inline constexpr VarianteSessione kSessioneInventario{"0", VarianteSessione::Database::ArchivioUtente,
                                                      VarianteSessione::Magazzino::UtenteCorrente, true, true};
// The fast delivery note agent.
inline constexpr VarianteSessione kSessioneFastDDT{"1", VarianteSessione::Database::ApriDatabaseDitta,
                                                   VarianteSessione::Magazzino::ValoriUtente, false, false};
// The goods-receipt check and the location assignment: they open only the
// company database (and the current-user component for the warehouse), keep
// transactions of their own, and let failures reach the web layer.
inline constexpr VarianteSessione kSessioneWeb{"1", VarianteSessione::Database::ApriDatabaseDitta,
                                               VarianteSessione::Magazzino::UtenteCorrente, false, true, true};

// The answer of the goods-receipt and location routes to a request without
// company: this bare text, not a JSON object.
inline constexpr const char* kDittaMancante = "Ditta mancante";

// The company database of the request cannot be opened (the message is the
// variant's wording).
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

class TSessioneAgente {
 public:
  explicit TSessioneAgente(const VarianteSessione& variante);
  ~TSessioneAgente();
  TSessioneAgente(const TSessioneAgente&) = delete;
  TSessioneAgente& operator=(const TSessioneAgente&) = delete;

  const VarianteSessione& Variante() const { return variante_; }

  // "Utente mancante" for UtenteId 0, then "Ditta mancante" for an empty Ditta.
  void ImpostaUtenteDitta(const TRequest& request);
  // The same without the checks, for routes whose caller has checked already.
  void Imposta(std::int32_t utente, const std::string& ditta);
  // A session for the request's user and company with the company database
  // open (Imposta, then ApriDatabase).
  static std::unique_ptr<TSessioneAgente> ConDatabase(const VarianteSessione& variante, const TRequest& request);
  std::int32_t UtenteId() const { return utenteId_; }
  const std::string& Ditta() const { return ditta_; }

  // The current-user component for the request's user and company: opened
  // once; a later call for the same user and company does nothing. Throws
  // "File \"...\" non trovato" and "Fallita connesione archivio USER.FDB" CR +
  // the cause, as the component's opener words them.
  void ApriSessioneUtente();
  TKVBUser& UtenteCorrente();

  // The company database, as the variant says; a later call does nothing once
  // it is attached. Throws CompanyDatabaseError.
  void ApriDatabase();
  Database& Db();
  bool DatabaseAperto() const;

  // The operation's transaction (concurrency, nowait): created on first use,
  // not started. IniziaTransazione starts it.
  Transaction& GetTransaction();
  void IniziaTransazione();
  // Commits the operation's work; the only way it is kept.
  void Commit();
  // Rolls back when active; never throws.
  void AnnullaSeAttiva() noexcept;

  // The TABX reader, bound to the database and the user, created on first use.
  TTabXAccess& GetTabXAccess();

  // A parameter as text (empty when missing), as a flag (true only for exactly
  // "1") or as a whole number (0 when empty or not a number).
  std::string Parametro(const std::string& nome, FonteParametro fonte);
  bool Flag(const std::string& nome, FonteParametro fonte) { return Parametro(nome, fonte) == "1"; }
  std::int32_t Intero(const std::string& nome, FonteParametro fonte);

  // The user's "MagazzinoCorrente" as the variant reads it; read once.
  std::int32_t MagazzinoCorrente();

  // Runs one operation: the reply starts with the variant's Status and an empty
  // Messaggio; `lavoro(reply)` fills it. Any failure makes Status "-1" and
  // Messaggio its text, keeping what the reply already holds. Whatever the
  // operation did not commit is rolled back. Never throws.
  template <class Reply, class Lavoro>
  Reply Esegui(Lavoro&& lavoro) {
    Reply reply;
    reply.Status = variante_.statusIniziale;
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
  const VarianteSessione variante_;
  std::int32_t utenteId_ = 0;
  std::string ditta_;
  std::unique_ptr<TKVBUser> utente_;
  std::unique_ptr<Database> database_;
  std::unique_ptr<Transaction> transazione_;
  std::unique_ptr<TTabXAccess> tabX_;
  std::map<std::string, std::string> cache_;
  std::int32_t magazzinoCorrente_ = -1;
  // The text of "MagazzinoCorrente" when it came with the company database.
  std::optional<std::string> magazzinoTesto_;
};

}  // namespace corvan
