#pragma once
// What the administration listener shows of the terminals' traffic: every
// request of the terminals' listener passes through Begin() and End(), which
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
  struct Settings {
    bool metrics = true;     // "Metriche"
    bool accessLog = true;   // "LogAccessi"
  };

  Observer(const RouteTable& routes, const RegistroLogin& registro, Settings impostazioni);
  Observer(const Observer&) = delete;
  Observer& operator=(const Observer&) = delete;

  const Settings& Rules() const { return settings_; }

  // One request of the terminals, from before its body is read to its reply.
  struct Request {
    std::string id;
    std::chrono::steady_clock::time_point start;
  };
  Request Begin();
  // Counts and logs the request answered by `reply`, by what the engine told
  // of it (`resoconto`: its route, Status, user and message); call it once per
  // Begin().
  void End(const Request& richiesta, const WebRequest& request, const WebReply& reply,
            const RequestReport& resoconto);

  // The Prometheus text exposition of every metric of the process.
  std::string MetricsText() const;
  // What the status page shows, as JSON: per route the last fifteen minutes
  // (in total and minute by minute), the terminals logged in (the
  // kTerminalsShown most recently used, and how many there are in all) and
  // the last failures, with the names of their users.
  nlohmann::json Status() const;

  // The route name used in labels for requests that match no route.
  static constexpr const char* kNoRoute = "none";
  static constexpr std::size_t kLastErrors = 50;
  static constexpr int kWindowMinutes = 15;
  static constexpr std::size_t kTerminalsShown = 200;

 private:
  struct Minute {
    std::int64_t minute = -1;  // minutes since the observer started; -1: unused
    std::uint64_t count = 0;
    std::uint64_t failed = 0;
    std::array<std::uint64_t, metrics::kBuckets> buckets{};
  };
  struct RouteStats {
    std::string name;
    bool login = false;  // the login route, whose replies count logins
    mutable std::mutex lock;
    std::map<int, std::uint64_t> byCode;
    std::map<std::string, std::uint64_t> byStatus;
    std::array<std::uint64_t, metrics::kBuckets> buckets{};
    std::uint64_t count = 0;
    double sum = 0;
    std::array<Minute, kWindowMinutes> minutes{};
  };
  struct RecentError {
    std::chrono::system_clock::time_point when;
    std::string route;
    std::int32_t user = 0;
    int code = 0;
    std::string message;
  };

  RouteStats& StatsOf(const Action* azione);
  // Requests and failures of each of the last kWindowMinutes minutes of
  // `rotta`, the oldest first and the current one last.
  static nlohmann::json MinuteSeries(const RouteStats& rotta, std::int64_t adesso);
  std::int64_t CurrentMinute() const;

  const RouteTable& routes_;
  const RegistroLogin& registry_;
  const Settings settings_;
  const std::chrono::steady_clock::time_point start_;
  const std::chrono::system_clock::time_point startWallClock_;
  std::map<const Action*, std::unique_ptr<RouteStats>> stats_;  // fixed after construction
  RouteStats none_;
  std::vector<const RouteStats*> order_;  // route-table order, then "none"
  std::atomic<int> inFlight_{0};
  std::atomic<std::uint64_t> loginsSucceeded_{0};
  std::atomic<std::uint64_t> loginsFailed_{0};
  mutable std::mutex errorsLock_;
  std::deque<RecentError> errors_;
};

// The reply's "Status" value when it is a short code ("1", "-1", ...);
// "other" for any other text and "none" when the reply has none, read from
// its body (DallaRisposta).
std::string StatusValue(const WebReply& reply);

}  // namespace corvan
