/*
 * Keeps figures on the terminals' requests and renders them twice, as metrics in the text
 * exposition format and as a JSON status. Begin and End bracket a request: End writes its
 * access-log line, adds it to the totals and minute window of its route, and puts a failure on a
 * bounded list of recent errors. The constructor creates the per-route figures, which End finds
 * again by the address of the matched action. Each route has its own lock, taken by writers and
 * readers alike, so a rendering is consistent within one locked step but is not a snapshot of all
 * routes at one moment.
 */
#include "api/observation/Observer.h"

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>

#include "base/RequestId.h"
#include "base/ServiceLog.h"
#include "db/turni/TurnStatus.h"

namespace corvan {
namespace {

// Compared exactly, case included, with controller path plus action path in the constructor; the
// route that equals it feeds the login counters.
constexpr const char* kRottaLogin = "/user/login";
// In bytes, not counting the "..." that Taglia appends, so a stored message can reach 303 bytes.
constexpr std::size_t kMaxMessaggio = 300;

// The HTTP code alone is not enough, because an operation can fail with HTTP 200: code 200 with
// Status "-1" is a failure, while 200 with "1" or with no Status is not.
bool Fallita(int codice, const std::string& status) { return codice >= 400 || (!status.empty() && status[0] == '-'); }

// A label value in the exposition format: backslash, quote and line feed escaped.
std::string Etichetta(const std::string& valore) {
  std::string out;
  // A single pass over the input, so a backslash added as an escape is not escaped again.
  for (char c : valore) {
    if (c == '\\') out += "\\\\";
    else if (c == '"') out += "\\\"";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

// Nine significant digits without trailing zeros: 0.25 prints as 0.25, and 1000000000 as 1e+09.
std::string Numero(double v) {
  char testo[64];
  std::snprintf(testo, sizeof testo, "%.9g", v);
  return testo;
}

// UTC in whole seconds, hence the literal Z. gmtime_r fills a local struct, so concurrent requests
// do not share a buffer.
std::string Iso(std::chrono::system_clock::time_point t) {
  const std::time_t s = std::chrono::system_clock::to_time_t(t);
  std::tm utc{};
  gmtime_r(&s, &utc);
  char testo[32];
  std::strftime(testo, sizeof testo, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return testo;
}

// Text cut to `max` bytes at a character boundary.
std::string Taglia(std::string testo, std::size_t max) {
  if (testo.size() <= max) return testo;
  // In UTF-8 a byte of the form 10xxxxxx continues a character, so the cut steps back until it
  // stands on a first byte. With max 300 and a two-byte character at bytes 299 and 300, the cut
  // moves to 299 and the character is dropped whole.
  std::size_t taglio = max;
  while (taglio > 0 && (static_cast<unsigned char>(testo[taglio]) & 0xC0) == 0x80) --taglio;
  testo.resize(taglio);
  return testo + "...";
}

// p-quantile, in seconds, from bucket counts, interpolated within its bucket;
// negative when there is nothing to measure.
double Quantile(const std::array<std::uint64_t, metrics::kBuckets>& secchi, double q) {
  std::uint64_t totale = 0;
  for (auto n : secchi) totale += n;
  if (totale == 0) return -1;
  // The rank to reach. For q 0.5 over 10 requests it is 5; if 4 lie in earlier buckets and 6 in
  // one running from 0.1 to 0.2 s, the result is 0.1 + 0.1 * (5 - 4) / 6, about 0.117 s.
  const double obiettivo = q * static_cast<double>(totale);
  double cumulato = 0;
  for (std::size_t i = 0; i < secchi.size(); ++i) {
    const double prima = cumulato;
    cumulato += static_cast<double>(secchi[i]);
    // The test for a non-empty bucket matters when the target is 0: leading empty buckets would
    // already satisfy it, and the interpolation below would divide by zero.
    if (cumulato >= obiettivo && secchi[i] > 0) {
      // The last bucket has no upper limit to interpolate towards, so anything that falls there is
      // reported as the highest finite limit.
      if (i >= metrics::kBucketLimitsSeconds.size()) return metrics::kBucketLimitsSeconds.back();
      const double basso = i == 0 ? 0 : metrics::kBucketLimitsSeconds[i - 1];
      const double alto = metrics::kBucketLimitsSeconds[i];
      return basso + (alto - basso) * (obiettivo - prima) / static_cast<double>(secchi[i]);
    }
  }
  return metrics::kBucketLimitsSeconds.back();
}

// One figure of /proc/self/status ("Threads:", "VmRSS:"), 0 when missing.
long long DaStatus(const std::string& chiave) {
  std::ifstream status("/proc/self/status");
  std::string riga;
  // The key must open the line. atoll skips the blanks after it and stops at the unit, so "VmRSS:
  // 1234 kB" gives 1234, in kB.
  while (std::getline(status, riga))
    if (riga.rfind(chiave, 0) == 0) return std::atoll(riga.c_str() + chiave.size());
  return 0;
}

long long DescrittoriAperti() {
  DIR* d = opendir("/proc/self/fd");
  if (!d) return 0;
  long long n = 0;
  // Leaves out the "." and ".." entries, which are not descriptors.
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') ++n;
  closedir(d);
  return n - 1;  // the one opendir holds
}

// Writes the access-log line of one request. It runs for every request, so
// the line is built in the thread's own buffer, without formatting calls.
void ScriviRigaAccesso(std::string_view indirizzo, std::string_view rotta, int codice, std::string_view status,
                       std::chrono::nanoseconds durata, std::string_view id) {
  // clear() keeps the capacity, so once a thread has written a few lines the buffer seldom needs
  // to grow.
  thread_local std::string riga;
  riga.clear();
  // A 64-bit integer takes at most 20 characters with its sign, so to_chars cannot run out of room
  // and its error code is not looked at.
  char numero[24];
  const auto intero = [&](long long v) {
    riga.append(numero, std::to_chars(numero, numero + sizeof numero, v).ptr);
  };
  using namespace std::string_view_literals;  // literals appended without measuring them
  riga.append("addr="sv).append(indirizzo).append(" route="sv).append(rotta).append(" http="sv);
  intero(codice);
  riga.append(" status="sv).append(status).append(" ms="sv);
  // Milliseconds with three decimals, rounded to the microsecond.
  const long long micro = (std::max<long long>(durata.count(), 0) + 500) / 1000;
  intero(micro / 1000);
  // The three decimals are written digit by digit to keep their leading zeros. 12345678 ns round
  // to 12346 microseconds and print as 12.346; 5007 microseconds print as 5.007.
  const int resto = static_cast<int>(micro % 1000);
  riga += '.';
  riga += static_cast<char>('0' + resto / 100);
  riga += static_cast<char>('0' + resto / 10 % 10);
  riga += static_cast<char>('0' + resto % 10);
  riga.append(" id="sv).append(id);
  WriteAccessLine(riga);
}

// Builds the exposition text in call order: the Intestazione of a metric goes before its samples,
// and the samples of one metric stay together.
class Testo {
 public:
  void Intestazione(const char* nome, const char* tipo, const char* aiuto) {
    out_ << "# HELP " << nome << ' ' << aiuto << "\n# TYPE " << nome << ' ' << tipo << '\n';
  }
  // `etichette` is the finished label list without braces; its values must already have gone
  // through Etichetta.
  void Riga(const std::string& nome, const std::string& etichette, double valore) {
    out_ << nome;
    if (!etichette.empty()) out_ << '{' << etichette << '}';
    out_ << ' ' << Numero(valore) << '\n';
  }
  template <class Secchi>
  void Istogramma(const std::string& nome, const std::string& etichette, const Secchi& secchi, double somma,
                  double conteggio) {
    // The `le` label follows the caller's labels, so a comma is needed only when there are some.
    const std::string sep = etichette.empty() ? "" : etichette + ",";
    double cumulato = 0;
    for (std::size_t i = 0; i < metrics::kBuckets; ++i) {
      // The counts come in per bucket but the format wants running totals: 3, 2, 1 is written as
      // 3, 5, 6, the last under le="+Inf".
      cumulato += static_cast<double>(secchi[i]);
      const std::string le = i < metrics::kBucketLimitsSeconds.size() ? Numero(metrics::kBucketLimitsSeconds[i]) : "+Inf";
      Riga(nome + "_bucket", sep + "le=\"" + le + "\"", cumulato);
    }
    Riga(nome + "_sum", etichette, somma);
    Riga(nome + "_count", etichette, conteggio);
  }
  std::string Fine() { return out_.str(); }

 private:
  std::ostringstream out_;
};

}  // namespace

std::string StatusValue(const WebReply& reply) {
  // A temporary report, of which only the status is kept.
  RequestReport resoconto;
  DallaRisposta(reply, resoconto);
  return resoconto.status;
}

// Two clocks are read at the start: the steady one measures uptime and numbers the minutes, so
// setting the system clock does not disturb them, and the wall clock only gives the start time to
// show.
Observer::Observer(const RouteTable& routes, const RegistroLogin& registro, Settings impostazioni)
    : routes_(routes),
      registry_(registro),
      settings_(impostazioni),
      start_(std::chrono::steady_clock::now()),
      startWallClock_(std::chrono::system_clock::now()) {
  for (const Controller& c : routes_.Controllers()) {
    for (const Action& a : c.actions) {
      auto rotta = std::make_unique<RouteStats>();
      rotta->name = c.path + a.path;
      rotta->login = rotta->name == kRottaLogin;
      // order_ keeps plain pointers in registration order for the renderings, while stats_ owns
      // the objects. Moving the unique_ptr into the map leaves the object where it is, so the
      // pointer stays valid.
      order_.push_back(rotta.get());
      // The key is the address of the action inside the table, so the table must not change or
      // move while the observer is in use.
      stats_.emplace(&a, std::move(rotta));
    }
  }
  // Collects the requests that matched no action. It goes last in order_, so it also comes last in
  // the output.
  none_.name = kNoRoute;
  order_.push_back(&none_);
}

// The map is filled in the constructor, before any request, so the lookup takes no lock; the
// caller locks the returned figures.
Observer::RouteStats& Observer::StatsOf(const Action* azione) {
  // The engine's match: an action of this observer's table, or none.
  if (azione)
    if (auto it = stats_.find(azione); it != stats_.end()) return *it->second;
  return none_;
}

// Minutes count from the start of the observer, not from the clock: minute 0 is its first sixty
// seconds.
std::int64_t Observer::CurrentMinute() const {
  return std::chrono::duration_cast<std::chrono::minutes>(std::chrono::steady_clock::now() - start_).count();
}

// Each Begin needs exactly one End, or the in-flight gauge drifts. Relaxed order is enough because
// the counter guards no other data.
Observer::Request Observer::Begin() {
  inFlight_.fetch_add(1, std::memory_order_relaxed);
  return Request{NewRequestId(), std::chrono::steady_clock::now()};
}

void Observer::End(const Request& richiesta, const WebRequest& request, const WebReply& reply,
                        const RequestReport& resoconto) {
  // Comes before the early return, so the gauge stays balanced even with metrics and access log
  // both off.
  inFlight_.fetch_sub(1, std::memory_order_relaxed);
  if (!settings_.metrics && !settings_.accessLog) return;
  // One reading gives both the duration and the minute, so a request is booked in the minute in
  // which it ended.
  const auto adesso = std::chrono::steady_clock::now();
  const std::chrono::nanoseconds durata = adesso - richiesta.start;
  RouteStats& rotta = StatsOf(resoconto.azione);
  const std::string& status = resoconto.status;
  const bool fallita = Fallita(reply.status, status);

  if (settings_.accessLog)
    ScriviRigaAccesso(request.clientAddress, rotta.name, reply.status, status, durata, richiesta.id);
  if (!settings_.metrics) return;

  const double secondi = std::chrono::duration<double>(durata).count();
  const std::size_t secchio = metrics::Bucket(secondi);
  const std::int64_t minuto = std::chrono::duration_cast<std::chrono::minutes>(adesso - start_).count();
  {
    // All the figures of the route change under one lock, so a reader that holds it finds count,
    // sum and buckets in agreement.
    std::lock_guard guard(rotta.lock);
    ++rotta.byCode[reply.status];
    ++rotta.byStatus[status];
    ++rotta.buckets[secchio];
    ++rotta.count;
    rotta.sum += secondi;
    // The minutes form a ring in which a slot is reused once per window. With a window of 60,
    // minute 75 lands in slot 15; if that still holds minute 15, it is started afresh before
    // counting.
    Minute& m = rotta.minutes[static_cast<std::size_t>(minuto % kWindowMinutes)];
    if (m.minute != minuto) m = Minute{minuto};
    ++m.count;
    if (fallita) ++m.failed;
    ++m.buckets[secchio];
  }
  // Only Status "1" is a successful login; any other value, an empty one included, counts as
  // failed.
  if (rotta.login) (status == "1" ? loginsSucceeded_ : loginsFailed_).fetch_add(1, std::memory_order_relaxed);
  if (fallita) {
    // Built before the lock is taken, so copying and cutting the text does not hold up other
    // threads. Without a message from the report, the reason of the reply stands in.
    RecentError e{std::chrono::system_clock::now(), rotta.name, resoconto.utente, reply.status,
             Taglia(resoconto.messaggio.empty() ? reply.reason : resoconto.messaggio, kMaxMessaggio)};
    std::lock_guard guard(errorsLock_);
    errors_.push_back(std::move(e));
    // The newest entry is at the back, so the oldest one leaves.
    if (errors_.size() > kLastErrors) errors_.pop_front();
  }
}

// Takes the lock of a route anew for each metric, so a request that ends in between can show in a
// later metric and not in an earlier one.
std::string Observer::MetricsText() const {
  Testo t;
  t.Intestazione("corvan_http_requests_total", "counter", "Requests of the terminals by route and HTTP status.");
  for (const RouteStats* r : order_) {
    std::lock_guard guard(r->lock);
    for (const auto& [codice, n] : r->byCode)
      t.Riga("corvan_http_requests_total", "route=\"" + Etichetta(r->name) + "\",code=\"" + std::to_string(codice) + "\"",
             static_cast<double>(n));
  }
  t.Intestazione("corvan_http_reply_status_total", "counter",
                 "Requests of the terminals by route and the Status value of the reply.");
  for (const RouteStats* r : order_) {
    std::lock_guard guard(r->lock);
    for (const auto& [status, n] : r->byStatus)
      t.Riga("corvan_http_reply_status_total", "route=\"" + Etichetta(r->name) + "\",status=\"" + Etichetta(status) + "\"",
             static_cast<double>(n));
  }
  t.Intestazione("corvan_http_request_duration_seconds", "histogram",
                 "Time from the start of a request to its reply, by route.");
  for (const RouteStats* r : order_) {
    std::lock_guard guard(r->lock);
    // A route without requests gets no histogram; the two loops above print nothing for it anyway,
    // since its maps are empty.
    if (r->count == 0) continue;
    t.Istogramma("corvan_http_request_duration_seconds", "route=\"" + Etichetta(r->name) + "\"", r->buckets, r->sum,
                 static_cast<double>(r->count));
  }
  t.Intestazione("corvan_http_requests_in_flight", "gauge", "Requests of the terminals being served now.");
  t.Riga("corvan_http_requests_in_flight", "", inFlight_.load());

  const metrics::Counters& p = metrics::Process();
  t.Intestazione("corvan_db_attach_duration_seconds", "histogram", "Time taken by database attachments that worked.");
  std::array<std::uint64_t, metrics::kBuckets> secchi{};
  // These counters are atomics read one at a time without a lock, so buckets, sum and count may
  // differ slightly while attachments are going on.
  for (std::size_t i = 0; i < secchi.size(); ++i) secchi[i] = p.attachments.buckets[i].load();
  t.Istogramma("corvan_db_attach_duration_seconds", "", secchi, static_cast<double>(p.attachments.sumNs.load()) / 1e9,
               static_cast<double>(p.attachments.count.load()));
  t.Intestazione("corvan_db_attach_failures_total", "counter", "Database attachments that failed.");
  t.Riga("corvan_db_attach_failures_total", "", static_cast<double>(p.attachmentsFailed.load()));
  t.Intestazione("corvan_lock_waits_total", "counter", "Waits for the service's keyed locks.");
  t.Riga("corvan_lock_waits_total", "", static_cast<double>(p.keyWaits.load()));
  t.Intestazione("corvan_lock_wait_seconds_total", "counter", "Time spent waiting for the service's keyed locks.");
  t.Riga("corvan_lock_wait_seconds_total", "", static_cast<double>(p.keyWaitNs.load()) / 1e9);
  t.Intestazione("corvan_lock_timeouts_total", "counter", "Waits for the service's keyed locks that ran out of time.");
  t.Riga("corvan_lock_timeouts_total", "", static_cast<double>(p.keyWaitsExpired.load()));
  t.Intestazione("corvan_logins_total", "counter", "Logins of the terminals by result.");
  t.Riga("corvan_logins_total", "result=\"succeeded\"", static_cast<double>(loginsSucceeded_.load()));
  t.Riga("corvan_logins_total", "result=\"failed\"", static_cast<double>(loginsFailed_.load()));
  // Comes from the process-wide counters, unlike the two results above, which End counts.
  t.Riga("corvan_logins_total", "result=\"throttled\"", static_cast<double>(p.loginsThrottled.load()));
  t.Intestazione("corvan_admin_auth_failures_total", "counter",
                 "Refused tries of the administration password, by reason.");
  t.Riga("corvan_admin_auth_failures_total", "reason=\"wrong\"", static_cast<double>(p.statusLoginsFailed.load()));
  t.Riga("corvan_admin_auth_failures_total", "reason=\"throttled\"",
         static_cast<double>(p.statusLoginsThrottled.load()));
  t.Intestazione("corvan_http_bodies_refused_total", "counter", "Request bodies refused, by the bound that refused them.");
  // The position in the array is cast to the enum to get its name, so both must keep the same
  // order; the two loops below rely on the same rule.
  for (std::size_t i = 0; i < p.bodiesRefused.size(); ++i)
    t.Riga("corvan_http_bodies_refused_total",
           std::string("bound=\"") + metrics::Nome(static_cast<metrics::BodyLimit>(i)) + "\"",
           static_cast<double>(p.bodiesRefused[i].load()));
  t.Intestazione("corvan_idempotency_total", "counter",
                 "Requests with an Idempotency-Key, by what became of them.");
  for (std::size_t i = 0; i < p.keys.size(); ++i)
    t.Riga("corvan_idempotency_total",
           std::string("result=\"") + metrics::Nome(static_cast<metrics::KeyOutcome>(i)) + "\"",
           static_cast<double>(p.keys[i].load()));
  t.Intestazione("corvan_http_connections_refused_total", "counter",
                 "Connections or requests refused, by the bound that refused them.");
  for (std::size_t i = 0; i < p.connectionsRefused.size(); ++i)
    t.Riga("corvan_http_connections_refused_total",
           std::string("bound=\"") + metrics::Nome(static_cast<metrics::ConnectionLimit>(i)) + "\"",
           static_cast<double>(p.connectionsRefused[i].load()));
  t.Intestazione("corvan_log_lines_lost_total", "counter", "Log lines that could not be written.");
  t.Riga("corvan_log_lines_lost_total", "", static_cast<double>(p.logLinesLost.load()));
  const turn_status::Snapshot turni = turn_status::Read();
  t.Intestazione("corvan_turns_degraded_total", "counter",
                 "Turns that could not use the turns database: taken within this process, or refused.");
  t.Riga("corvan_turns_degraded_total", "result=\"in_process\"", static_cast<double>(turni.inProcess));
  t.Riga("corvan_turns_degraded_total", "result=\"refused\"", static_cast<double>(turni.refused));

  // statm gives sizes in pages, total first and resident second. With pages of 4096 bytes, 25600
  // resident pages are 104857600 bytes.
  const double pagina = static_cast<double>(sysconf(_SC_PAGESIZE));
  long long dimensione = 0, residente = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    // A partial read resets both figures, so they are reported as 0 together.
    if (std::fscanf(f, "%lld %lld", &dimensione, &residente) != 2) dimensione = residente = 0;
    std::fclose(f);
  }
  t.Intestazione("process_resident_memory_bytes", "gauge", "Resident memory size in bytes.");
  t.Riga("process_resident_memory_bytes", "", static_cast<double>(residente) * pagina);
  t.Intestazione("process_virtual_memory_bytes", "gauge", "Virtual memory size in bytes.");
  t.Riga("process_virtual_memory_bytes", "", static_cast<double>(dimensione) * pagina);
  t.Intestazione("process_threads", "gauge", "Threads of the process.");
  t.Riga("process_threads", "", static_cast<double>(DaStatus("Threads:")));
  t.Intestazione("process_open_fds", "gauge", "Open file descriptors.");
  t.Riga("process_open_fds", "", static_cast<double>(DescrittoriAperti()));
  rlimit limite{};
  // If the limit cannot be read the metric is left out, where the figures above fall back to 0.
  if (getrlimit(RLIMIT_NOFILE, &limite) == 0) {
    t.Intestazione("process_max_fds", "gauge", "Limit of open file descriptors.");
    t.Riga("process_max_fds", "", static_cast<double>(limite.rlim_cur));
  }
  t.Intestazione("process_start_time_seconds", "gauge", "Start time of the process since the Unix epoch, in seconds.");
  t.Riga("process_start_time_seconds", "",
         std::chrono::duration<double>(startWallClock_.time_since_epoch()).count());
  t.Intestazione("corvan_uptime_seconds", "gauge", "Seconds since the service started.");
  t.Riga("corvan_uptime_seconds", "", std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count());
  return t.Fine();
}

// Locks the route itself, so the caller must have released that lock; Status does so by closing
// its block first.
nlohmann::json Observer::MinuteSeries(const RouteStats& rotta, std::int64_t adesso) {
  nlohmann::json serie = nlohmann::json::array();
  std::lock_guard guard(rotta.lock);
  // Gives exactly kWindowMinutes entries, oldest first. With a window of 60 and `adesso` 10 it
  // runs from -49 to 10, and the 49 minutes before the start come out as zeros.
  for (std::int64_t minuto = adesso - (kWindowMinutes - 1); minuto <= adesso; ++minuto) {
    std::uint64_t richieste = 0, fallite = 0;
    // A negative minute would also give a negative remainder, and so an index outside the ring.
    if (minuto >= 0) {
      const Minute& m = rotta.minutes[static_cast<std::size_t>(minuto % kWindowMinutes)];
      // A slot still holding an earlier round means that this minute had no requests, so the zeros
      // stand.
      if (m.minute == minuto) {
        richieste = m.count;
        fallite = m.failed;
      }
    }
    serie.push_back({{"richieste", richieste}, {"fallite", fallite}});
  }
  return serie;
}

nlohmann::json Observer::Status() const {
  using nlohmann::json;
  json stato = json::object();
  stato["uptime"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  stato["avvio"] = Iso(startWallClock_);
  stato["metriche"] = settings_.metrics;

  // Read once and used for the totals and the series of every route.
  const std::int64_t adesso = CurrentMinute();
  json rotte = json::array();
  for (const RouteStats* r : order_) {
    std::array<std::uint64_t, metrics::kBuckets> secchi{};
    std::uint64_t conteggio = 0, fallite = 0;
    {
      std::lock_guard guard(r->lock);
      for (const Minute& m : r->minutes) {
        // Skips slots with a negative minute and those that have left the window: with a window of
        // 60, at minute 70 the slot of minute 10 is out and that of minute 11 is in.
        if (m.minute < 0 || adesso - m.minute >= kWindowMinutes) continue;
        conteggio += m.count;
        fallite += m.failed;
        for (std::size_t i = 0; i < secchi.size(); ++i) secchi[i] += m.buckets[i];
      }
    }
    // Registered routes are listed even when idle; the row for unmatched requests appears only if
    // the window has some.
    if (r == &none_ && conteggio == 0) continue;
    json riga = {{"rotta", r->name}, {"conteggio", conteggio}, {"fallite", fallite}};
    // Worked out on the summed copy, after the lock is released. The negative result for an empty
    // window becomes null in the JSON.
    const double p50 = Quantile(secchi, 0.5), p99 = Quantile(secchi, 0.99);
    riga["p50"] = p50 < 0 ? json(nullptr) : json(p50);
    riga["p99"] = p99 < 0 ? json(nullptr) : json(p99);
    riga["minuti"] = MinuteSeries(*r, adesso);  // the page's chart
    rotte.push_back(std::move(riga));
  }
  stato["rotte"] = std::move(rotte);

  json terminali = json::array();
  for (const auto& v : registry_.Elenco(kTerminalsShown))
    terminali.push_back({{"utente", v.utente}, {"nome", registry_.Nomi().Di(v.utente)}, {"indirizzo", v.indirizzo},
                         {"ultimoLogin", Iso(v.ultimoLogin)}, {"ultimaRichiesta", Iso(v.ultimaRichiesta)}});
  stato["terminali"] = std::move(terminali);
  stato["terminaliInTutto"] = registry_.Numero();

  json errori = json::array();
  {
    std::lock_guard guard(errorsLock_);
    // End appends at the back, so reading in reverse lists the newest error first. The names are
    // looked up with errorsLock_ held, so a request that has a failure to record waits meanwhile.
    for (auto it = errors_.rbegin(); it != errors_.rend(); ++it)
      errori.push_back({{"quando", Iso(it->when)}, {"rotta", it->route}, {"utente", it->user},
                        {"nome", registry_.Nomi().Di(it->user)}, {"codice", it->code},
                        {"messaggio", it->message}});
  }
  stato["errori"] = std::move(errori);

  // A single reading, so the flag, its start time and its reason belong together.
  const turn_status::Snapshot turni = turn_status::Read();
  stato["turni"] = {{"senzaDatabase", turni.withoutDatabase},
                    {"dal", turni.withoutDatabase ? json(Iso(turni.since)) : json(nullptr)},
                    {"motivo", turni.reason}};
  return stato;
}

}  // namespace corvan
