/*
 * Assigns a storage location to an article in three stages. A first transaction reads the
 * warehouse's latest opening and the article's PROGMAG row, and ends before anything is decided.
 * The values read then lead either to a final reply, with nothing written, or to a new location
 * text. In the second case another transaction logs the request and updates the article under the
 * same warehouse and opening that the read used.
 */
#include "agents/posizarticoli/TPosizArticoli.h"

#include "base/Testo.h"

#include "db/Database.h"
#include "db/Statement.h"
#include "db/Transaction.h"

namespace corvan {
namespace {

constexpr const char* kSqlUltimaApertura = R"(SELECT FIRST 1
IDAPERTURA
FROM APERTUREMAG
WHERE MAGAZZINO=:MAGAZZINO
ORDER BY
DATAAPERTURA DESC)";

constexpr const char* kSqlProgressivo = R"(SELECT
ID, UBICAZIONE
FROM PROGMAG
WHERE
(MAGAZZINO=:MAGAZZINO)
AND(IDAPERTURA=:IDAPERTURA)
AND(CODICE=:CODICE))";

// The ID comes from a generator, which Firebird runs outside transaction control, so an insert
// that rolls back leaves a gap in the numbers.
constexpr const char* kSqlLog = R"(INSERT INTO LOG_POSIZIONAMENTI_S(
ID, DATAORA, OPERATORE, UBICAZIONE, ARTICOLO)
VALUES(
GEN_ID(IDLOG_POSIZIONAMENTI_SCOUNTER,1), CURRENT_TIMESTAMP, :OPERATORE, :UBICAZIONE, :ARTICOLO))";

// Selects by warehouse, opening and article code rather than by the ID that was read, so every row
// matching the three gets the new text.
constexpr const char* kSqlAggiorna = R"(UPDATE PROGMAG SET
UBICAZIONE=:UBICAZIONE
WHERE
(MAGAZZINO=:MAGAZZINO)
AND(IDAPERTURA=:IDAPERTURA)
AND(CODICE=:CODICE))";

}  // namespace

bool TPosizArticoli::UbicazionePresente(const std::string& attuale, const std::string& richiesta) {
  // The search for a comma starts at the second character, so a text whose sole comma comes first
  // is compared whole, like a single location.
  if (attuale.find(',', 1) == std::string::npos) return attuale == richiesta;
  size_t start = 0;
  for (;;) {
    size_t comma = attuale.find(',', start);
    // Compares one whole piece, never a prefix: "A1" is not found in "A10,B2". Looking for "B2"
    // there, the first pass compares "A10" (start 0, comma 3), the second starts at 4, finds no
    // further comma and compares the rest.
    if (attuale.compare(start, comma == std::string::npos ? std::string::npos : comma - start, richiesta) == 0)
      return true;
    if (comma == std::string::npos) return false;
    start = comma + 1;
  }
}

TPosizArticoli::TPosizArticoli(const TRequest& request) : sessione_(TSessioneAgente::ConDatabase(kSessioneWeb, request)), db_(sessione_->Db()) {}

TResponse TPosizArticoli::AssegnaUbicazione(const TPosizArticoliAssegnaUbicazioneRequest& request) {
  if (!sessione_) throw std::logic_error("TPosizArticoli: no session to read the user's warehouse from");
  // The text as stored, bound as it is: the location keeps the user's own value.
  std::string magazzino = sessione_->Parametro("MagazzinoCorrente", FonteParametro::UtenteCorrente);
  if (magazzino.empty()) magazzino = "0";
  return AssegnaUbicazione(request, magazzino);
}

TResponse TPosizArticoli::AssegnaUbicazione(const TPosizArticoliAssegnaUbicazioneRequest& request,
                                            const std::string& magazzino) {
  // Without an opening the row is still looked up, under "0"; an id left at 0 means no row was
  // found and gives "-2" below.
  std::string apertura = "0";
  std::int32_t id = 0;
  std::string attuale;
  {
    Transaction t(db_);
    t.Start();
    Statement s(db_, t, kSqlUltimaApertura);
    s.SetString("MAGAZZINO", magazzino);
    s.Execute();
    if (!s.Eof()) apertura = s.AsString("IDAPERTURA");
    s.Close();

    Statement p(db_, t, kSqlProgressivo);
    p.SetString("MAGAZZINO", magazzino);
    p.SetString("IDAPERTURA", apertura);
    p.SetString("CODICE", request.Articolo);
    p.Execute();
    if (!p.Eof()) {
      id = p.AsInteger("ID");
      attuale = p.AsString("UBICAZIONE");
    }
    p.Close();
    t.Commit();
  }

  TResponse reply("1");
  std::string precedenti;
  if (id == 0) {
    reply.Status = "-2";
    reply.Messaggio = "Articolo non trovato, verificare anche progressivi su PROGMAG";
    return reply;
  } else if (attuale.empty()) {
  } else if (UbicazionePresente(attuale, request.Ubicazione)) {
    reply.Status = "-3";
    reply.Messaggio = "L'articolo si trova già nella posizione assegnata";
    return reply;
  } else if (attuale == request.Ubicazione) {
    // Reached when the request repeats a whole list: with "A1,B2" stored and "A1,B2" asked, no
    // single piece matches but the full text does. The answer is "1" without a log row or an
    // update.
    return reply;
  } else if (request.Sostituisci) {
  } else if (request.Aggiungi) {
    // Sostituisci is tested first, so it wins when both flags are set; only this branch keeps the
    // old text for the join below.
    precedenti = attuale;
  } else {
    reply.Status = "-4";
    reply.Messaggio = "Confermare cambio ubicazione da " + attuale + " a " + request.Ubicazione + "?";
    return reply;
  }

  // The log row stands even if the update then fails.
  Transaction t(db_);
  t.Start();
  Statement log(db_, t, kSqlLog);
  log.SetInt32("OPERATORE", request.UtenteId);
  log.SetString("UBICAZIONE", request.Ubicazione);
  log.SetString("ARTICOLO", request.Articolo);
  log.Execute();
  // The retaining commit makes the log row permanent but leaves the transaction active, so the
  // update can run in it without another Start.
  t.CommitRetaining();

  std::string nuova = precedenti.empty() ? request.Ubicazione : precedenti + "," + request.Ubicazione;
  Statement update(db_, t, kSqlAggiorna);
  // The cut applies to the joined text, not to the new location alone; the log row above holds the
  // location as requested.
  update.SetString("UBICAZIONE", PrimiCaratteriUtf8(nuova, kLunghezzaUbicazione));
  update.SetString("MAGAZZINO", magazzino);
  update.SetString("IDAPERTURA", apertura);
  update.SetString("CODICE", request.Articolo);
  update.Execute();
  t.Commit();
  return reply;
}

}  // namespace corvan
