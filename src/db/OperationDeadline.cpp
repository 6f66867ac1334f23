#include "db/OperationDeadline.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "base/ServiceSettings.h"
#include "base/ServiceLog.h"
#include "db/Database.h"
#include "db/DbError.h"
#include "db/FbClient.h"
#include "db/Transaction.h"

namespace corvan {

using Clock = std::chrono::steady_clock;

struct OperationDeadline::Stato {
  std::uint64_t id = 0;
  int secondi = 0;  // for the messages
  Clock::time_point scade;
  bool passata = false;
  bool inConferma = false;
  bool incerta = false;  // a commit was running when the time ran out
  bool inPausa = false;
  Clock::time_point inizioPausa;
  bool inAgenda = false;
  std::multimap<Clock::time_point, Stato*>::iterator posto;
  std::vector<Firebird::IAttachment*> attachments;
};

namespace {

thread_local OperationDeadline* tCorrente = nullptr;

std::string Testo(const char* modello, int secondi) {
  std::string testo(modello);
  const auto segnaposto = testo.find("%d");
  if (segnaposto != std::string::npos) testo.replace(segnaposto, 2, std::to_string(secondi));
  return testo;
}

// The watch: the open deadlines by their next step (the time; then, once
// passed, the closing of what is still held), and the one thread that takes
// those steps. Never destroyed: requests may still end while the process
// exits.
class Guardia {
 public:
  using Stato = OperationDeadline::Stato;

  static Guardia& Processo() {
    static Guardia* const guardia = new Guardia();
    return *guardia;
  }

  std::mutex lock;
  std::map<std::uint64_t, Stato*> aperte;
  std::uint64_t ultimo = 0;

  // Both under the lock.
  void Metti(Stato* stato, Clock::time_point quando) {
    Togli(stato);
    stato->posto = agenda_.emplace(quando, stato);
    stato->inAgenda = true;
    if (!filo_.joinable()) filo_ = std::thread([this] { Sorveglia(); });
    // The thread is woken only for a step before the time it wakes at anyway
    // (every request sets a deadline: a wake-up each would cost two context
    // switches a request).
    if (quando < svegliaAlle_) sveglia_.notify_one();
  }
  void Togli(Stato* stato) {
    if (!stato->inAgenda) return;
    agenda_.erase(stato->posto);
    stato->inAgenda = false;
  }

 private:
  Guardia() = default;

  void Sorveglia() {
    std::unique_lock guard(lock);
    for (;;) {
      const Clock::time_point adesso = Clock::now();
      if (agenda_.empty()) {
        // Looks again within a second: a deadline set meanwhile, a second or
        // more away, needs no wake-up.
        svegliaAlle_ = adesso + kSenzaScadenze;
        sveglia_.wait_until(guard, svegliaAlle_);
        svegliaAlle_ = Clock::time_point::min();
        continue;
      }
      const auto primo = agenda_.begin();
      if (primo->first > adesso) {
        svegliaAlle_ = primo->first;
        sveglia_.wait_until(guard, svegliaAlle_);
        svegliaAlle_ = Clock::time_point::min();
        continue;
      }
      Stato* stato = primo->second;
      agenda_.erase(primo);
      stato->inAgenda = false;
      if (!stato->passata) {
        stato->passata = true;
        stato->incerta = stato->inConferma;
        // A commit that has begun is left to the server for the moment.
        if (!stato->inConferma) Annulla(stato->attachments, fb_cancel_raise);
        Metti(stato, adesso + OperationDeadline::kAttesaAbbandono);
        ServiceLog().warning("A request's database work ran past DurataMassimaOperazione (%d s): cancelled%s",
                             stato->secondi, std::string(stato->incerta ? " while committing" : ""));
      } else if (!stato->attachments.empty()) {
        ServiceLog().warning("A request still in the database %ld ms after its deadline: %d attachments closed",
                             static_cast<long>(OperationDeadline::kAttesaAbbandono.count()),
                             static_cast<int>(stato->attachments.size()));
        Annulla(stato->attachments, fb_cancel_abort);
      }
    }
  }

  // Under the lock, so that no attachment goes while it is asked: an
  // attachment leaves its deadline (under the lock) before it is detached.
  // Neither kind waits for the server.
  static void Annulla(const std::vector<Firebird::IAttachment*>& attachments, int modo) noexcept {
    for (Firebird::IAttachment* attachment : attachments) {
      try {
        fb::Call([&] { attachment->cancelOperation(fb::Status(), modo); });
      } catch (...) {
        // Nothing running on it, or already closed.
      }
    }
  }

  static constexpr std::chrono::seconds kSenzaScadenze{1};

  std::condition_variable sveglia_;
  // When the thread wakes by itself (min while it is awake and will look).
  Clock::time_point svegliaAlle_ = Clock::time_point::min();
  std::multimap<Clock::time_point, Stato*> agenda_;
  std::thread filo_;  // runs to the end of the process
};

}  // namespace

std::chrono::seconds OperationDeadline::DurataDa(const ServiceSettings& settings) {
  long long secondi = settings.Integer("DurataMassimaOperazione", kPredefinitaSecondi);
  if (secondi < 1 || secondi > 3600) secondi = kPredefinitaSecondi;
  const long long attese =
      std::max<long long>(Transaction::AttesaBlocchiDa(settings), Database::AttesaConnessioneDa(settings));
  return std::chrono::seconds(std::max(secondi, attese + 1));
}

OperationDeadline::OperationDeadline(std::chrono::milliseconds durata)
    : stato_(std::make_unique<Stato>()), precedente_(tCorrente) {
  stato_->secondi = static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(durata).count());
  stato_->scade = Clock::now() + durata;
  Guardia& guardia = Guardia::Processo();
  {
    std::lock_guard guard(guardia.lock);
    stato_->id = ++guardia.ultimo;
    guardia.aperte.emplace(stato_->id, stato_.get());
    guardia.Metti(stato_.get(), stato_->scade);
  }
  tCorrente = this;
}

OperationDeadline::~OperationDeadline() {
  tCorrente = precedente_;
  Guardia& guardia = Guardia::Processo();
  std::lock_guard guard(guardia.lock);
  guardia.Togli(stato_.get());
  guardia.aperte.erase(stato_->id);
}

std::uint64_t OperationDeadline::Sorveglia(Firebird::IAttachment* attachment) noexcept {
  if (!tCorrente || !attachment) return 0;
  Guardia& guardia = Guardia::Processo();
  std::lock_guard guard(guardia.lock);
  Stato* stato = tCorrente->stato_.get();
  try {
    stato->attachments.push_back(attachment);
  } catch (...) {
    return 0;
  }
  return stato->id;
}

void OperationDeadline::Lascia(std::uint64_t token, Firebird::IAttachment* attachment) noexcept {
  if (token == 0) return;
  Guardia& guardia = Guardia::Processo();
  std::lock_guard guard(guardia.lock);
  const auto aperta = guardia.aperte.find(token);
  if (aperta == guardia.aperte.end()) return;
  auto& attachments = aperta->second->attachments;
  const auto trovato = std::find(attachments.begin(), attachments.end(), attachment);
  if (trovato != attachments.end()) attachments.erase(trovato);
}

bool OperationDeadline::Scaduta() noexcept {
  if (!tCorrente) return false;
  std::lock_guard guard(Guardia::Processo().lock);
  return tCorrente->stato_->passata;
}

void OperationDeadline::Verifica() {
  if (!tCorrente) return;
  int secondi = 0;
  {
    std::lock_guard guard(Guardia::Processo().lock);
    if (!tCorrente->stato_->passata) return;
    secondi = tCorrente->stato_->secondi;
  }
  throw DbError(Testo(kAnnullata, secondi), {isc_cancelled});
}

std::optional<std::chrono::milliseconds> OperationDeadline::Rimanente() noexcept {
  if (!tCorrente) return std::nullopt;
  std::lock_guard guard(Guardia::Processo().lock);
  const Stato& stato = *tCorrente->stato_;
  if (stato.passata) return std::chrono::milliseconds(0);
  const Clock::time_point adesso = stato.inPausa ? stato.inizioPausa : Clock::now();
  return std::max(std::chrono::milliseconds(0),
                  std::chrono::duration_cast<std::chrono::milliseconds>(stato.scade - adesso));
}

std::optional<std::string> OperationDeadline::TestoDelFallimento() noexcept {
  // Never takes the lock without a deadline: the watch's own calls come here.
  if (!tCorrente) return std::nullopt;
  bool incerta = false;
  int secondi = 0;
  {
    std::lock_guard guard(Guardia::Processo().lock);
    const Stato& stato = *tCorrente->stato_;
    if (!stato.passata) return std::nullopt;
    incerta = stato.incerta && stato.inConferma;
    secondi = stato.secondi;
  }
  try {
    return Testo(incerta ? kIncerta : kAnnullata, secondi);
  } catch (...) {
    return std::nullopt;
  }
}

OperationDeadline::Conferma::Conferma() : scadenza_(tCorrente) {
  if (!scadenza_) return;
  int secondi = 0;
  {
    std::lock_guard guard(Guardia::Processo().lock);
    Stato& stato = *scadenza_->stato_;
    if (!stato.passata) {
      stato.inConferma = true;
      return;
    }
    secondi = stato.secondi;
  }
  throw DbError(Testo(kAnnullata, secondi), {isc_cancelled});
}

OperationDeadline::Conferma::~Conferma() {
  if (!scadenza_) return;
  std::lock_guard guard(Guardia::Processo().lock);
  scadenza_->stato_->inConferma = false;
}

OperationDeadline::Pausa::Pausa() : scadenza_(tCorrente), inizio_(Clock::now()) {
  if (!scadenza_) return;
  Guardia& guardia = Guardia::Processo();
  std::lock_guard guard(guardia.lock);
  Stato& stato = *scadenza_->stato_;
  if (stato.passata || stato.inPausa) {
    scadenza_ = nullptr;
    return;
  }
  guardia.Togli(&stato);
  stato.inPausa = true;
  stato.inizioPausa = inizio_;
}

OperationDeadline::Pausa::~Pausa() {
  if (!scadenza_) return;
  Guardia& guardia = Guardia::Processo();
  std::lock_guard guard(guardia.lock);
  Stato& stato = *scadenza_->stato_;
  stato.inPausa = false;
  stato.scade += Clock::now() - inizio_;
  guardia.Metti(&stato, stato.scade);
}

}  // namespace corvan
