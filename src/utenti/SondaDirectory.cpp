#include "utenti/SondaDirectory.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "base/ServiceSettings.h"
#include "db/archivio/AdminCredentials.h"
#include "db/Database.h"
#include "db/Statement.h"
#include "db/archivio/Transazioni.h"
#include "utenti/UtentiSql.h"

namespace corvan {
namespace {

// The connection string the settings give, as the settings object builds it:
// server and alias when both are named, otherwise the path (on the server,
// with its drive letter, when a server is named). Empty when nothing is named.
std::string ConnessioneDaImpostazioni(const DirectoryLocation& p) {
  if (!p.NomeServer.empty() && !p.Alias.empty()) return p.NomeServer + ":" + p.Alias;
  if (p.PercorsoDatabase.empty()) return {};
  std::string connessione = p.PercorsoDatabase;
  if (!p.NomeServer.empty()) {
    if (!p.LetteraDiscoServer.empty()) connessione[0] = p.LetteraDiscoServer[0];
    connessione = p.NomeServer + ":" + connessione;
  }
  return connessione;
}

struct Corsa {
  std::mutex lock;
  std::condition_variable finita;
  bool fatta = false;
  EsitoSonda esito;
};

// The probe running now, if any, and the thread of the last probe, joined
// when the next one starts or at the stop. Never destroyed: a probe that
// outlasted the stop's bound may still be finishing while the process exits.
struct Corrente {
  std::mutex lock;
  std::shared_ptr<Corsa> corsa;
  std::thread filo;
};
Corrente& Adesso() {
  static Corrente* corrente = new Corrente;
  return *corrente;
}

}  // namespace

EsitoSonda SondaDirectory::Verifica() {
  const ServiceSettings impostazioni = ServiceSettings::Read();
  if (!impostazioni.Exists()) return {false, "The service settings file is missing"};
  const std::string connessione = ConnessioneDaImpostazioni(impostazioni.Directory());
  if (connessione.empty()) return {false, "The settings do not say where the user directory is"};
  try {
    Database db(connessione);
    db.SetCredentials(kAdminUser, AdminPassword());
    // A kept attachment would answer even with the file gone: attach anew.
    db.UsePool(false);
    db.Attach();
    auto transazione = TransazioneLetturaCommit(db);
    {
      Statement statement(db, *transazione, utenti_sql::kUnUtente);
      statement.Execute();
    }
    transazione->Commit();
    return {true, {}};
  } catch (const std::exception& e) {
    return {false, std::string("The user directory cannot be read: ") + e.what()};
  }
}

EsitoSonda SondaDirectory::VerificaEntro(std::chrono::milliseconds attesa) {
  std::shared_ptr<Corsa> corsa;
  Corrente& adesso = Adesso();
  {
    std::lock_guard guard(adesso.lock);
    if (!adesso.corsa) {
      // The last probe's thread has done its work (it stopped being the probe
      // to join under this lock): joining it waits at most for its return.
      if (adesso.filo.joinable()) adesso.filo.join();
      adesso.corsa = std::make_shared<Corsa>();
      adesso.filo = std::thread([c = adesso.corsa, &adesso] {
        EsitoSonda esito = Verifica();
        // No longer the probe to join before anyone hears its answer: a
        // request that comes after an answer was given (the file put back
        // meanwhile) starts a probe of its own instead of getting this one.
        {
          std::lock_guard g(adesso.lock);
          if (adesso.corsa == c) adesso.corsa.reset();
        }
        {
          std::lock_guard g(c->lock);
          c->esito = std::move(esito);
          c->fatta = true;
        }
        c->finita.notify_all();
      });
    }
    corsa = adesso.corsa;
  }
  std::unique_lock guard(corsa->lock);
  if (!corsa->finita.wait_for(guard, attesa, [&] { return corsa->fatta; }))
    return {false, "The user directory did not answer within " + std::to_string(attesa.count()) + " ms"};
  return corsa->esito;
}

bool SondaDirectory::AttendiFine(std::chrono::milliseconds attesa) {
  const auto scadenza = std::chrono::steady_clock::now() + attesa;
  Corrente& adesso = Adesso();
  std::unique_lock guard(adesso.lock);
  while (adesso.corsa) {
    const std::shared_ptr<Corsa> corsa = adesso.corsa;
    guard.unlock();
    {
      std::unique_lock g(corsa->lock);
      if (!corsa->finita.wait_until(g, scadenza, [&] { return corsa->fatta; })) return false;
    }
    guard.lock();
  }
  if (adesso.filo.joinable()) adesso.filo.join();
  return true;
}

}  // namespace corvan
