#include "agents/posizarticoli/TAgentPosizArticoli.h"

#include <chrono>
#include <optional>
#include <thread>

#include "agents/posizarticoli/PosizArticoliSql.h"
#include "base/Text.h"
#include "stock/ProgMagSql.h"
#include "db/Database.h"
#include "db/DbError.h"
#include "db/archivio/Transazioni.h"
#include "db/Statement.h"
#include "db/Transaction.h"

namespace corvan {

bool TAgentPosizArticoli::UbicazionePresente(const std::string& attuale, const std::string& richiesta) {
  if (attuale.find(',', 1) == std::string::npos) return attuale == richiesta;
  size_t start = 0;
  for (;;) {
    size_t comma = attuale.find(',', start);
    if (attuale.compare(start, comma == std::string::npos ? std::string::npos : comma - start, richiesta) == 0)
      return true;
    if (comma == std::string::npos) return false;
    start = comma + 1;
  }
}

TResponse TAgentPosizArticoli::AssegnaUbicazione(const TPosizArticoliAssegnaUbicazioneRequest& request) {
  return operazione_.Esegui<TResponse>(AperturaTransazioniProprie(), request, [&](TResponse& reply) {
    std::string magazzino =
        magazzino_ ? *magazzino_ : operazione_.Parametro("MagazzinoCorrente", FonteParametro::UtenteCorrente);
    if (magazzino.empty()) magazzino = "0";
    reply = Assegna(request, magazzino);
  });
}

namespace {

// What the row read says to do: a final reply, or the new text to store.
struct Decisione {
  std::optional<TResponse> risposta;
  std::string nuova;
};

Decisione Decidi(std::int32_t id, const std::string& attuale, const TPosizArticoliAssegnaUbicazioneRequest& request) {
  TResponse reply(kPosizAssegnata);
  std::string precedenti;
  if (id == 0) {
    reply.Status = kPosizArticoloNonTrovato;
    reply.Messaggio = "Articolo non trovato, verificare anche progressivi su PROGMAG";
    return {reply, {}};
  } else if (attuale.empty()) {
  } else if (TAgentPosizArticoli::UbicazionePresente(attuale, request.Ubicazione)) {
    reply.Status = kPosizGiaPresente;
    reply.Messaggio = "L'articolo si trova già nella posizione assegnata";
    return {reply, {}};
  } else if (attuale == request.Ubicazione) {
    return {reply, {}};
  } else if (request.Sostituisci) {
  } else if (request.Aggiungi) {
    precedenti = attuale;
  } else {
    reply.Status = kPosizConfermaCambio;
    reply.Messaggio = "Confermare cambio ubicazione da " + attuale + " a " + request.Ubicazione + "?";
    return {reply, {}};
  }
  std::string nuova = precedenti.empty() ? request.Ubicazione : precedenti + "," + request.Ubicazione;
  return {std::nullopt, FirstCharactersUtf8(nuova, TAgentPosizArticoli::kLunghezzaUbicazione)};
}

// Read committed, record version, nowait: each attempt sees what others
// committed, and meets a row being changed at once.
const TpbSet kLetturaCommitNowait = {Tpb::nowait, Tpb::read_committed, Tpb::rec_version};

// Two terminals changing one article's location meet on the guarded update;
// the later one reads again and decides again, this many times at most.
constexpr int kTentativi = 40;
constexpr auto kPausa = std::chrono::milliseconds(50);

}  // namespace

TAgentPosizArticoli::Letto TAgentPosizArticoli::Leggi(const std::string& magazzino, const std::string& articolo) {
  Letto letto;
  auto t = NuovaTransazione(Db(), kLetturaCommitNowait);
  Statement s(Db(), *t, progmag_sql::kUltimaApertura);
  s.SetString("MAGAZZINO", magazzino);
  s.Execute();
  if (!s.Eof()) letto.apertura = s.AsString("IDAPERTURA");
  s.Close();

  Statement p(Db(), *t, posizarticoli_sql::kProgressivo);
  p.SetString("MAGAZZINO", magazzino);
  p.SetString("IDAPERTURA", letto.apertura);
  p.SetString("CODICE", articolo);
  p.Execute();
  if (!p.Eof()) {
    letto.id = p.AsInteger("ID");
    letto.ubicazione = p.AsString("UBICAZIONE");
  }
  p.Close();
  t->Commit();
  return letto;
}

TResponse TAgentPosizArticoli::Assegna(const TPosizArticoliAssegnaUbicazioneRequest& request,
                                         const std::string& magazzino) {
  Letto letto = Leggi(magazzino, request.Articolo);
  Decisione decisione = Decidi(letto.id, letto.ubicazione, request);
  if (decisione.risposta) return *decisione.risposta;

  // The log row stands even if the update then fails; it is written once,
  // however many times the update is tried.
  {
    auto t = NuovaTransazione(Db());
    Statement log(Db(), *t, posizarticoli_sql::kLog);
    log.SetInt32("OPERATORE", request.UtenteId);
    log.SetString("UBICAZIONE", request.Ubicazione);
    log.SetString("ARTICOLO", request.Articolo);
    log.Execute();
    t->Commit();
  }

  for (int tentativo = 1;; ++tentativo) {
    try {
      auto t = NuovaTransazione(Db(), kLetturaCommitNowait);
      // Stored only over the location this decision was made on: a location
      // another terminal stored meanwhile is never overwritten unseen.
      Statement update(Db(), *t, posizarticoli_sql::kAggiornaSeInvariata);
      update.SetString("UBICAZIONE", decisione.nuova);
      update.SetString("MAGAZZINO", magazzino);
      update.SetString("IDAPERTURA", letto.apertura);
      update.SetString("CODICE", request.Articolo);
      update.SetInt32("ID", letto.id);
      update.SetString("LETTA", letto.ubicazione);
      update.Execute();
      if (update.RowsAffected() > 0) {
        t->Commit();
        return TResponse(kPosizAssegnata);
      }
    } catch (const DbError& e) {
      if (!e.IsLockConflict()) throw;
    }
    if (tentativo >= kTentativi)
      throw std::runtime_error("Ubicazione dell'articolo cambiata da un altro terminale durante l'assegnazione: riprovare");
    std::this_thread::sleep_for(kPausa);
    letto = Leggi(magazzino, request.Articolo);
    decisione = Decidi(letto.id, letto.ubicazione, request);
    if (decisione.risposta) return *decisione.risposta;
  }
}

}  // namespace corvan
