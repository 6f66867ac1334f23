#pragma once
// What the administration listener shows of the terminals' traffic: every
// request of the terminals' listener passes through Inizio() and Fine(), which
// count it by route, HTTP status and the reply's "Status", time it, write its
// access-log line and keep the last failures. Everything it keeps is bounded:
// one slot per route of the table (plus one for requests that match none), a
// fixed set of histogram buckets, fifteen per-minute windows per route and the
// last 50 failures.
//
// Label values and route names come from the route table only; request text
// never becomes a label, a route name or a log field.
//
// Thread-safe. The route table and the login registry must outlive it.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "agents/user/RegistroLogin.h"
#include "api/observation/RequestReport.h"
#include "api/engine/RouteTable.h"
#include "api/engine/WebExchange.h"
#include "base/Metrics.h"

namespace corvan {

class Observer {
 public:
  struct Impostazioni {
    bool metriche = true;    // "Metriche"
    bool logAccessi = true;  // "LogAccessi"
  };

  Observer(const RouteTable& routes, const RegistroLogin& registro, Impostazioni impostazioni);
  Observer(const Observer&) = delete;
  Observer& operator=(const Observer&) = delete;

  const Impostazioni& Regole() const { return impostazioni_; }

  // One request of the terminals, from before its body is read to its reply.
  struct Richiesta {
    std::string id;
    std::chrono::steady_clock::time_point inizio;
  };
  Richiesta Inizio();
  // Counts and logs the request answered by `reply`, by what the engine told
  // of it (`resoconto`: its route, Status, user and message); call it once per
  // Inizio().
  void Fine(const Richiesta& richiesta, const WebRequest& request, const WebReply& reply,
            const RequestReport& resoconto);

  // The Prometheus text exposition of every metric of the process.
  std::string TestoMetriche() const;
  // What the status page shows, as JSON: per route the last fifteen minutes
  // (in total and minute by minute), the terminals logged in (the
  // kTerminaliMostrati most recently used, and how many there are in all) and
  // the last failures, with the names of their users.
  nlohmann::json Stato() const;

  // The route name used in labels for requests that match no route.
  static constexpr const char* kNessunaRotta = "none";
  static constexpr std::size_t kUltimiErrori = 50;
  static constexpr int kMinutiFinestra = 15;
  static constexpr std::size_t kTerminaliMostrati = 200;

 private:
  struct Minuto {
    std::int64_t minuto = -1;  // minutes since the observer started; -1: unused
    std::uint64_t conteggio = 0;
    std::uint64_t fallite = 0;
    std::array<std::uint64_t, metrics::kSecchi> secchi{};
  };
  struct Rotta {
    std::string nome;
    bool login = false;  // the login route, whose replies count logins
    mutable std::mutex lock;
    std::map<int, std::uint64_t> perCodice;
    std::map<std::string, std::uint64_t> perStatus;
    std::array<std::uint64_t, metrics::kSecchi> secchi{};
    std::uint64_t conteggio = 0;
    double somma = 0;
    std::array<Minuto, kMinutiFinestra> minuti{};
  };
  struct Errore {
    std::chrono::system_clock::time_point quando;
    std::string rotta;
    std::int32_t utente = 0;
    int codice = 0;
    std::string messaggio;
  };

  Rotta& RottaDi(const Action* azione);
  // Requests and failures of each of the last kMinutiFinestra minutes of
  // `rotta`, the oldest first and the current one last.
  static nlohmann::json SerieMinuti(const Rotta& rotta, std::int64_t adesso);
  std::int64_t MinutoCorrente() const;

  const RouteTable& routes_;
  const RegistroLogin& registro_;
  const Impostazioni impostazioni_;
  const std::chrono::steady_clock::time_point avvio_;
  const std::chrono::system_clock::time_point avvioOrologio_;
  std::map<const Action*, std::unique_ptr<Rotta>> rotte_;  // fixed after construction
  Rotta nessuna_;
  std::vector<const Rotta*> ordine_;  // route-table order, then "none"
  std::atomic<int> inCorso_{0};
  std::atomic<std::uint64_t> loginRiusciti_{0};
  std::atomic<std::uint64_t> loginFalliti_{0};
  mutable std::mutex erroriLock_;
  std::deque<Errore> errori_;
};

// The reply's "Status" value when it is a short code ("1", "-1", ...);
// "other" for any other text and "none" when the reply has none, read from
// its body (DallaRisposta).
std::string ValoreStatus(const WebReply& reply);

}  // namespace corvan
