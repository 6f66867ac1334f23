#include "api/engine/KeyedRequest.h"

#include <Poco/DigestStream.h>
#include <Poco/SHA2Engine.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "agents/bodies/TResponse.h"
#include "api/engine/Engine.h"
#include "base/CaseInsensitive.h"
#include "base/KeyedLock.h"
#include "base/Metrics.h"
#include "base/ServiceSettings.h"
#include "base/ServiceLog.h"
#include "utenti/ApriDatabaseDitta.h"
#include "utenti/TQuibIni22.h"
#include "db/Transaction.h"
#include "db/turni/TurnKey.h"
#include "db/DbError.h"

namespace corvan {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kMessaggioInvalida =
    "The Idempotency-Key header must be given once, with 1 to 255 visible ASCII characters";
constexpr const char* kMessaggioInCorso =
    "A request with this Idempotency-Key is still in progress; send it again with the same key later";
constexpr const char* kMessaggioAltroCorpo =
    "This Idempotency-Key was sent before with another request body; nothing was done. A new request needs a new "
    "key";
constexpr const char* kMessaggioEsitoIgnoto =
    "An earlier request with this Idempotency-Key was interrupted before its reply was kept: check its outcome "
    "before doing the operation again (with a new key); nothing was done now";
constexpr const char* kMessaggioNonDisponibile =
    "The Idempotency-Key cannot be checked now (turns database unreachable); nothing was done: send the request "
    "again with the same key";

// Keys are swept as they are recorded: one recording in kOgniQuante removes at
// most kPerGiro expired rows, so the sweep outpaces any arrival rate while no
// request pays for it more than now and then.
constexpr unsigned kOgniQuante = 32;
constexpr int kPerGiro = 200;

// Keys take turns by the first hexadecimal digits of their identity: 65,536
// turns in all, whose rows in the turns database exist after their first use,
// so a new key costs no row of its own there (a turn of a new row is an insert
// committed apart, and the table would grow by a row per key). Two keys of one
// turn wait for each other, which among the few requests at work at one
// moment is rare and lasts one request.
constexpr std::size_t kCifreTurno = 4;

// Resolved locations of the turns database, per user and company: the
// resolution opens the user directory and the company database, which the
// action is about to do again. Kept a short time and bounded in entries, so an
// archive moved in the user directory is followed within a minute.
constexpr auto kDurataLuogo = std::chrono::seconds(60);
constexpr std::size_t kMassimoLuoghi = 1024;

struct LuogoNoto {
  TurnPlace luogo;
  Clock::time_point scade;
};

std::mutex gLuoghiLock;
std::map<std::pair<std::int32_t, std::string>, LuogoNoto>& Luoghi() {
  static std::map<std::pair<std::int32_t, std::string>, LuogoNoto> luoghi;
  return luoghi;
}

// Throws DbError when the company database of the user cannot be opened.
TurnPlace LuogoPer(std::int32_t utente, const std::string& ditta) {
  const auto chiave = std::make_pair(utente, ditta);
  const Clock::time_point ora = Clock::now();
  {
    std::lock_guard lock(gLuoghiLock);
    auto it = Luoghi().find(chiave);
    if (it != Luoghi().end() && it->second.scade > ora) return it->second.luogo;
  }
  const std::string databaseTurni = ServiceSettings::Read().Text("DatabaseTurni");
  TurnPlace luogo;
  if (std::unique_ptr<Database> db = ApriDatabaseDitta(utente, ditta)) {
    if (!db->Connected()) throw DbError("the company database of the request cannot be opened");
    luogo = TurnPlace::For(*db, databaseTurni);
  } else {
    // No archive of the user for the company (the company choice names any
    // company): the turns database beside the user directory, which every
    // process reaches as well.
    TQuibIni22 directory = TQuibIni22::DelServizio();
    Database* utenti = directory.DatabaseVeltoUser();
    if (utenti == nullptr || !utenti->Connected()) throw DbError("the user directory cannot be opened");
    luogo = TurnPlace::For(*utenti, databaseTurni);
  }
  std::lock_guard lock(gLuoghiLock);
  if (Luoghi().size() >= kMassimoLuoghi) {
    for (auto it = Luoghi().begin(); it != Luoghi().end();) it = it->second.scade <= ora ? Luoghi().erase(it) : ++it;
    if (Luoghi().size() >= kMassimoLuoghi) Luoghi().clear();
  }
  Luoghi()[chiave] = LuogoNoto{luogo, ora + kDurataLuogo};
  return luogo;
}

// Companies already reported as keeping no keys. Bounded like the turns'.
void AvvisaSenzaChiavi(const TurnPlace& luogo) {
  static std::mutex lock;
  static std::set<std::string> avvisati;
  {
    std::lock_guard guard(lock);
    if (avvisati.count(luogo.company)) return;
    if (avvisati.size() < 256) avvisati.insert(luogo.company);
  }
  ServiceLog().warning("Idempotency keys are not kept for " + luogo.company + ": " + luogo.reason);
}

KeyedLock& Turni() {
  static KeyedLock turni;
  return turni;
}

bool Visibile(const std::string& valore) {
  return !valore.empty() && valore.size() <= kMaxIdempotencyKeyLength &&
         std::all_of(valore.begin(), valore.end(), [](char c) { return c > 0x20 && c < 0x7f; });
}

std::string Sha256(std::string_view testo) {
  Poco::SHA2Engine motore(Poco::SHA2Engine::SHA_256);
  motore.update(testo.data(), static_cast<unsigned>(testo.size()));
  return Poco::DigestEngine::digestToHex(motore.digest());
}

// Members are length-prefixed, so no choice of characters makes two different
// triples one identity.
std::string Identita(std::int32_t utente, const std::string& rotta, const std::string& chiave) {
  std::string testo;
  for (const std::string& parte : {std::to_string(utente), rotta, chiave})
    testo += std::to_string(parte.size()) + ":" + parte;
  return Sha256(testo);
}

// Hours a key is kept: "ConservazioneChiavi", 1..87600 (ten years).
int OreConservazione() {
  return static_cast<int>(std::clamp<long long>(ServiceSettings::Read().Integer("ConservazioneChiavi", 24), 1, 87600));
}

void Rifiuta(const WebRequest& request, WebReply& reply, int status, const char* messaggio,
             metrics::KeyOutcome esito) {
  Engine::ErrorReply(request, reply, status, StandardReason(status), messaggio);
  metrics::Key(esito);
}

// The company of the request as its body names it; empty when it names none
// or the member is not a text.
struct SoloDitta {
  std::string Ditta;
  template <class V>
  void Fields(V& v) {
    v("Ditta", Ditta);
  }
};
std::string DittaDi(const JsonBody& body) {
  try {
    return body.Bind<SoloDitta>().Ditta;
  } catch (const JsonBindError&) {
    return {};
  }
}

#ifdef CORVAN_PUNTI_DI_PROVA
// Test builds only: the process dies at once after the action's work and
// before its reply is kept, as a killed process would.
void PuntoDiProvaDopoIlLavoro() {
  const char* valore = std::getenv("CORVAN_PROVA_MUORI_PRIMA_DELLA_RISPOSTA");
  if (valore != nullptr && *valore == '1') std::raise(SIGKILL);
}
#else
void PuntoDiProvaDopoIlLavoro() {}
#endif

}  // namespace

std::string IdempotencyTurnKey(std::int32_t utente, const std::string& rotta, const std::string& chiave) {
  return TurnKey("IDEMPOTENZA", {Identita(utente, rotta, chiave).substr(0, kCifreTurno)});
}

KeyedRequest::KeyedRequest(const WebRequest& request, const JsonBody& body, std::string rotta,
                                       std::int32_t utente)
    : request_(request), body_(body), route_(std::move(rotta)), user_(utente) {
  int quante = 0;
  for (const auto& [nome, valore] : request.headers) {
    if (!EqualsNoCase(nome, kKeyHeader)) continue;
    ++quante;
    key_ = valore;
  }
  if (quante == 0) return;
  reading_ = quante == 1 && Visibile(key_) ? Reading::Valid : Reading::Refused;
  if (reading_ == Reading::Refused) metrics::Key(metrics::KeyOutcome::Invalid);
}

KeyedRequest::~KeyedRequest() = default;

bool KeyedRequest::Prepare(WebReply& reply) {
  if (reading_ == Reading::Refused) {
    Engine::ErrorReply(request_, reply, 400, StandardReason(400), kMessaggioInvalida);
    return true;
  }
  if (reading_ != Reading::Valid) return false;
  identity_ = KeyIdentity{Identita(user_, route_, key_), key_, user_, route_};
  const std::string impronta = Sha256(request_.body);
  try {
    // Without a company nothing can be booked: the action answers that as it
    // does without a key.
    const std::string ditta = DittaDi(body_);
    if (ditta.empty()) return false;
    const TurnPlace luogo = LuogoPer(user_, ditta);
    if (luogo.ProcessOnly()) {
      AvvisaSenzaChiavi(luogo);
      metrics::Key(metrics::KeyOutcome::Unprotected);
      return false;
    }
    const int attesa = AttesaBlocchiPredefinita();
    turn_ = SharedTurn::Take(Turni(), IdempotencyTurnKey(user_, route_, key_), luogo,
                                    std::chrono::seconds(attesa));
    if (!turn_) {
      Rifiuta(request_, reply, 409, kMessaggioInCorso, metrics::KeyOutcome::InProgress);
      return true;
    }
    // A turn held in memory alone means the turns database went away between
    // the location and the turn: no place to keep the key.
    Database* turni = turn_.TurnsDatabase();
    if (turni == nullptr) throw DbError("no turns database attachment");
    auto chiavi = std::make_unique<IdempotencyKeys>(*turni);
    const KeyState stato = chiavi->ReadOrRecord(identity_, impronta);
    if (stato.phase != KeyState::Phase::Absent && stato.digest != impronta) {
      Rifiuta(request_, reply, 422, kMessaggioAltroCorpo, metrics::KeyOutcome::OtherBody);
      return true;
    }
    if (stato.phase == KeyState::Phase::Finished) {
      reply = WebReply{};
      reply.status = stato.reply.status;
      reply.reason = stato.reply.reason;
      reply.contentType = stato.reply.contentType;
      reply.body = stato.reply.body;
      reply.headers.emplace_back(kReplayedHeader, "true");
      metrics::Key(metrics::KeyOutcome::Replayed);
      return true;
    }
    if (stato.phase == KeyState::Phase::InProgress) {
      // Its process ended (the server freed the turn) after recording the key:
      // the work may or may not have committed in the company database.
      TResponse risposta(kStatusFallito);
      risposta.Messaggio = kMessaggioEsitoIgnoto;
      reply = WebReply{};
      reply.contentType = kJsonContentType;
      reply.body = DumpJson(RenderJson(risposta));
      metrics::Key(metrics::KeyOutcome::OutcomeUnknown);
      ServiceLog().warning("%s %s %s: Idempotency-Key of an interrupted request: outcome unknown",
                           request_.clientAddress, request_.method, request_.path);
      return true;
    }
    static std::atomic<unsigned> registrate{0};
    if (registrate.fetch_add(1, std::memory_order_relaxed) % kOgniQuante == 0) {
      try {
        chiavi->Prune(OreConservazione(), kPerGiro);
      } catch (const DbError& e) {
        ServiceLog().warning(std::string("Idempotency keys: expired keys not removed: ") + e.what());
      }
    }
    keys_ = std::move(chiavi);
    metrics::Key(metrics::KeyOutcome::Recorded);
    return false;
  } catch (const std::exception& e) {
    turn_.Release();
    ServiceLog().error("%s %s %s: 503 idempotency keys unreachable: %s", request_.clientAddress, request_.method,
                       request_.path, e.what());
    Rifiuta(request_, reply, 503, kMessaggioNonDisponibile, metrics::KeyOutcome::Unavailable);
    return true;
  }
}

void KeyedRequest::Finish(const WebReply& reply, bool senzaLavoro) noexcept {
  if (!keys_) return;
  bool nelTurno = false;
  try {
    if (senzaLavoro) {
      keys_->Forget(identity_.id);
    } else {
      PuntoDiProvaDopoIlLavoro();
      const RecordedReply risposta{reply.status, reply.reason, reply.contentType, reply.body};
      // In the key turn's own transaction: the reply is kept by the commit
      // that ends the turn, one commit instead of two.
      if (Transaction* tr = turn_.TransazioneTurni()) {
        keys_->Concludi(identity_.id, risposta, *tr);
        nelTurno = true;
      } else {
        keys_->Finish(identity_.id, risposta);
      }
    }
  } catch (const std::exception& e) {
    // The work is done and its reply goes out; a retry will find the key in
    // progress with no holder and be told to check the outcome.
    ServiceLog().error("%s %s %s: the reply of an Idempotency-Key request was not kept: %s",
                       request_.clientAddress, request_.method, request_.path, e.what());
  }
  keys_.reset();
  if (!turn_.Concludi() && nelTurno)
    ServiceLog().error("%s %s %s: the reply of an Idempotency-Key request was not kept: the turn's commit failed",
                       request_.clientAddress, request_.method, request_.path);
}

}  // namespace corvan
