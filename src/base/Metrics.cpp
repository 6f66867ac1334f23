#include "base/Metrics.h"

namespace corvan::metrics {
namespace {

std::atomic<bool> gAbilitate{true};

void Piu(std::atomic<std::uint64_t>& contatore, std::uint64_t quanto = 1) {
  contatore.fetch_add(quanto, std::memory_order_relaxed);
}

}  // namespace

std::size_t Bucket(double secondi) {
  for (std::size_t i = 0; i < kBucketLimitsSeconds.size(); ++i)
    if (secondi <= kBucketLimitsSeconds[i]) return i;
  return kBucketLimitsSeconds.size();
}

void Histogram::Observe(std::chrono::nanoseconds durata) {
  const auto ns = durata.count() < 0 ? 0 : static_cast<std::uint64_t>(durata.count());
  Piu(buckets[Bucket(static_cast<double>(ns) / 1e9)]);
  Piu(sumNs, ns);
  Piu(count);
}

const char* Nome(BodyLimit limite) {
  switch (limite) {
    case BodyLimit::Size: return "size";
    case BodyLimit::ClientBudget: return "client_budget";
    case BodyLimit::Deadline: return "deadline";
    default: return "other";
  }
}

const char* Nome(KeyOutcome esito) {
  switch (esito) {
    case KeyOutcome::Recorded: return "recorded";
    case KeyOutcome::Replayed: return "replayed";
    case KeyOutcome::InProgress: return "in_progress";
    case KeyOutcome::OtherBody: return "mismatch";
    case KeyOutcome::Invalid: return "invalid";
    case KeyOutcome::OutcomeUnknown: return "outcome_unknown";
    case KeyOutcome::Unavailable: return "unavailable";
    case KeyOutcome::Unprotected: return "unprotected";
    default: return "other";
  }
}

const char* Nome(ConnectionLimit limite) {
  switch (limite) {
    case ConnectionLimit::PerAddress: return "per_address";
    case ConnectionLimit::RequestsInFlight: return "requests_in_flight";
    default: return "other";
  }
}

Counters& Process() {
  static Counters contatori;
  return contatori;
}

void Enable(bool si) { gAbilitate.store(si); }
bool Enabled() { return gAbilitate.load(std::memory_order_relaxed); }

void Attachment(std::chrono::nanoseconds durata, bool riuscito) {
  if (!Enabled()) return;
  if (riuscito)
    Process().attachments.Observe(durata);
  else
    Piu(Process().attachmentsFailed);
}

void LockWait(std::chrono::nanoseconds durata, bool scaduta) {
  if (!Enabled()) return;
  Piu(Process().keyWaits);
  Piu(Process().keyWaitNs, durata.count() < 0 ? 0 : static_cast<std::uint64_t>(durata.count()));
  if (scaduta) Piu(Process().keyWaitsExpired);
}

void LoginThrottled() {
  if (Enabled()) Piu(Process().loginsThrottled);
}

void BodyRefused(BodyLimit limite) {
  if (Enabled() && limite < BodyLimit::Count_) Piu(Process().bodiesRefused[static_cast<std::size_t>(limite)]);
}

void ConnectionRefused(ConnectionLimit limite) {
  if (Enabled() && limite < ConnectionLimit::Count_)
    Piu(Process().connectionsRefused[static_cast<std::size_t>(limite)]);
}

void LogLinesLost(std::uint64_t quante) { Piu(Process().logLinesLost, quante); }
void StatusLoginFailed() { Piu(Process().statusLoginsFailed); }
void StatusLoginThrottled() { Piu(Process().statusLoginsThrottled); }
void Key(KeyOutcome esito) {
  if (Enabled() && esito < KeyOutcome::Count_) Piu(Process().keys[static_cast<std::size_t>(esito)]);
}

}  // namespace corvan::metrics
