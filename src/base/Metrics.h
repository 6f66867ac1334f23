#pragma once
// Process-wide counters that the lower layers feed and the metrics page reads:
// database attachments, waits for the service's keyed locks, refusals of the
// request bounds, throttled logins and lost log lines. Plain atomics, so a
// hook costs a few relaxed increments and never a lock; all of them are
// thread-safe and never throw.
//
// When metrics are switched off (Abilita(false)) the hooks return at once.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>

namespace corvan::metrics {

// Upper bounds, in seconds, of the histogram buckets used for every duration
// the service measures; a last bucket (+Inf) follows.
inline constexpr std::array<double, 11> kLimitiSecondi = {0.005, 0.01, 0.025, 0.05, 0.1, 0.25,
                                                          0.5,   1.0,  2.5,   5.0,  10.0};
inline constexpr std::size_t kSecchi = kLimitiSecondi.size() + 1;

// The bucket of a duration: the first bound it does not exceed, or the last.
std::size_t Secchio(double secondi);

// A cumulative-on-read histogram of durations; sums kept in nanoseconds.
struct Istogramma {
  std::array<std::atomic<std::uint64_t>, kSecchi> secchi{};
  std::atomic<std::uint64_t> conteggio{0};
  std::atomic<std::uint64_t> sommaNs{0};
  void Osserva(std::chrono::nanoseconds durata);
};

// Bounds that refuse a request body, and those that refuse a connection.
enum class LimiteCorpo { Dimensione, BudgetCliente, Scadenza, Numero_ };
enum class LimiteConnessione { PerIndirizzo, RichiesteInCorso, Numero_ };
// The label values of those bounds ("size", "client_budget", ...).
const char* Nome(LimiteCorpo limite);
const char* Nome(LimiteConnessione limite);

// What became of a request with an idempotency key: recorded and run, its
// stored reply sent again, refused (still in progress, another body, a
// malformed key), answered with an unknown outcome, keys unreachable, or run
// without a turns database to keep keys in.
enum class EsitoChiave { Registrata, Ripetuta, InCorso, AltroCorpo, Invalida, EsitoIgnoto, NonDisponibile,
                         NonProtetta, Numero_ };
// The label values ("recorded", "replayed", ...).
const char* Nome(EsitoChiave esito);

struct Contatori {
  Istogramma attacchi;                           // database attachments that worked
  std::atomic<std::uint64_t> attacchiFalliti{0};
  std::atomic<std::uint64_t> attesePerChiave{0};  // lock requests that had to wait
  std::atomic<std::uint64_t> attesaPerChiaveNs{0};
  std::atomic<std::uint64_t> scadutePerChiave{0};
  std::atomic<std::uint64_t> loginRallentati{0};
  std::array<std::atomic<std::uint64_t>, static_cast<std::size_t>(LimiteCorpo::Numero_)> corpiRifiutati{};
  std::array<std::atomic<std::uint64_t>, static_cast<std::size_t>(LimiteConnessione::Numero_)>
      connessioniRifiutate{};
  std::atomic<std::uint64_t> righeLogPerse{0};
  std::atomic<std::uint64_t> accessiStatoFalliti{0};    // wrong administration password
  std::atomic<std::uint64_t> accessiStatoRallentati{0};  // tries refused by the throttle
  std::array<std::atomic<std::uint64_t>, static_cast<std::size_t>(EsitoChiave::Numero_)> chiavi{};
};

// The counters of the process.
Contatori& Processo();

void Abilita(bool si);
bool Abilitate();

// Hooks.
void Attacco(std::chrono::nanoseconds durata, bool riuscito);
void AttesaBlocco(std::chrono::nanoseconds durata, bool scaduta);
void LoginRallentato();
void CorpoRifiutato(LimiteCorpo limite);
void ConnessioneRifiutata(LimiteConnessione limite);
void RigheLogPerse(std::uint64_t quante);
void AccessoStatoFallito();
void AccessoStatoRallentato();
void Chiave(EsitoChiave esito);

}  // namespace corvan::metrics
