#pragma once
// Process-wide counters that the lower layers feed and the metrics page reads:
// database attachments, waits for the service's keyed locks, refusals of the
// request bounds, throttled logins and lost log lines. Plain atomics, so a
// hook costs a few relaxed increments and never a lock; all of them are
// thread-safe and never throw.
//
// When metrics are switched off (Enable(false)) the hooks return at once.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>

namespace corvan::metrics {

// Upper bounds, in seconds, of the histogram buckets used for every duration
// the service measures; a last bucket (+Inf) follows.
inline constexpr std::array<double, 11> kBucketLimitsSeconds = {0.005, 0.01, 0.025, 0.05, 0.1, 0.25,
                                                          0.5,   1.0,  2.5,   5.0,  10.0};
inline constexpr std::size_t kBuckets = kBucketLimitsSeconds.size() + 1;

// The bucket of a duration: the first bound it does not exceed, or the last.
std::size_t Bucket(double secondi);

// A cumulative-on-read histogram of durations; sums kept in nanoseconds.
struct Histogram {
  std::array<std::atomic<std::uint64_t>, kBuckets> buckets{};
  std::atomic<std::uint64_t> count{0};
  std::atomic<std::uint64_t> sumNs{0};
  void Observe(std::chrono::nanoseconds durata);
};

// Bounds that refuse a request body, and those that refuse a connection.
enum class BodyLimit { Size, ClientBudget, Deadline, Count_ };
enum class ConnectionLimit { PerAddress, RequestsInFlight, Count_ };
// The label values of those bounds ("size", "client_budget", ...).
const char* Nome(BodyLimit limite);
const char* Nome(ConnectionLimit limite);

// What became of a request with an idempotency key: recorded and run, its
// stored reply sent again, refused (still in progress, another body, a
// malformed key), answered with an unknown outcome, keys unreachable, or run
// without a turns database to keep keys in.
enum class KeyOutcome { Recorded, Replayed, InProgress, OtherBody, Invalid, OutcomeUnknown, Unavailable,
                         Unprotected, Count_ };
// The label values ("recorded", "replayed", ...).
const char* Nome(KeyOutcome esito);

struct Counters {
  Histogram attachments;                         // database attachments that worked
  std::atomic<std::uint64_t> attachmentsFailed{0};
  std::atomic<std::uint64_t> keyWaits{0};         // lock requests that had to wait
  std::atomic<std::uint64_t> keyWaitNs{0};
  std::atomic<std::uint64_t> keyWaitsExpired{0};
  std::atomic<std::uint64_t> loginsThrottled{0};
  std::array<std::atomic<std::uint64_t>, static_cast<std::size_t>(BodyLimit::Count_)> bodiesRefused{};
  std::array<std::atomic<std::uint64_t>, static_cast<std::size_t>(ConnectionLimit::Count_)>
      connectionsRefused{};
  std::atomic<std::uint64_t> logLinesLost{0};
  std::atomic<std::uint64_t> statusLoginsFailed{0};     // wrong administration password
  std::atomic<std::uint64_t> statusLoginsThrottled{0};   // tries refused by the throttle
  std::array<std::atomic<std::uint64_t>, static_cast<std::size_t>(KeyOutcome::Count_)> keys{};
};

// The counters of the process.
Counters& Process();

void Enable(bool si);
bool Enabled();

// Hooks.
void Attachment(std::chrono::nanoseconds durata, bool riuscito);
void LockWait(std::chrono::nanoseconds durata, bool scaduta);
void LoginThrottled();
void BodyRefused(BodyLimit limite);
void ConnectionRefused(ConnectionLimit limite);
void LogLinesLost(std::uint64_t quante);
void StatusLoginFailed();
void StatusLoginThrottled();
void Key(KeyOutcome esito);

}  // namespace corvan::metrics
