// One run of load for the comparison of kept attachments with one attachment
// per request (bench/kept_attachments.sh drives it): CLIENTS concurrent
// clients for SECONDS on one route, either over HTTP against a running service
// or, as the floor, the same statements by hand in this process on
// attachments the process's pool keeps between requests.
//
//   kept_bench http LABEL PORT ROUTE CLIENTS SECONDS TAG FB_PID
//   kept_bench hand LABEL USERS SERVER ROUTE CLIENTS SECONDS TAG FB_PID
//
// ROUTE is one of
//   login     POST /user/login
//   idddt     POST /CheckCarico/IDDDT (goods-receipt document 1; reads)
//   scan      POST /Inventario/ScansioneBarcode (an exact code; reads)
//   conferma  POST /Inventario/ConfermaQuantita (writes); client c counts
//             article K<TAG>_<c>, which the script made for this run alone
//   conferma10k  POST /Inventario/ConfermaQuantita on article BIG10K, which
//             has 10,000 movements (the script made it): every client counts
//             the same article, so the counts take their turns on its row
//   fastddt   POST /FastDDT/InputArticolo (writes); client c scans the
//             articles BA<c>_0..9 of its own order BN10_<c> into its own note
//             3000+c
// By hand there are login and conferma; the other routes have no floor here.
// USERS is the user directory's connection string ("host/port:path"), SERVER
// the prefix ("host/port:") put before the archive path the user's
// parameters name, as the service does from the archive's "dati.ini".
//
// Each client first makes one untimed request (the steady state is measured,
// not the first attachments nor the turns database made on first use).
//
// With KEPT_BENCH_KEYS=1 in the environment every request over HTTP carries an
// Idempotency-Key of its own (LABEL, TAG, client and a count), so each one is
// recorded and its reply kept, as a terminal sending keys makes the service do.
//
// FB_PID is the Firebird server's process: its CPU time (utime + stime from
// /proc/<pid>/stat) before and after the run, divided by the requests, is
// printed as the server's CPU per request (0 for FB_PID 0).
//
// Output, one line:
//   RESULT LABEL ROUTE CLIENTS REQUESTS RATE P50_MS P99_MS FAILURES FB_CPU_MS_PER_REQUEST

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/StreamCopier.h>
#include <Poco/Timespan.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/Date.h"
#include "base/KeyedLock.h"
#include "db/pool/AttachmentPool.h"
#include "db/turni/TurnKey.h"
#include "db/Database.h"
#include "db/DateTime.h"
#include "db/Statement.h"
#include "db/Transaction.h"
#include "db/turni/SharedTurn.h"
#include "db/archivio/AdminCredentials.h"
#include "db/archivio/TTabXAccess.h"
#include "stock/TRicalcoloProgMag.h"

using namespace corvan;
using Clock = std::chrono::steady_clock;

namespace {

// CPU time (user + system) process `pid` used so far, in ms; 0 for pid 0.
double CpuMs(long pid) {
  if (pid <= 0) return 0;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  // Fields 14 and 15 (utime, stime) follow the command name in parentheses.
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i)
    if (i >= 14) ticks += std::stod(field);
  return ticks * 1e3 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Result {
  double seconds = 0;
  std::vector<double> latenciesMs;
  long failures = 0;
};

// `clients` threads for `seconds`, each calling work(client, round) back to back.
Result Run(int clients, int seconds, const std::function<bool(int, long)>& work) {
  std::vector<std::vector<double>> lat(clients);
  std::atomic<long> failures{0};
  std::atomic<int> errorsShown{0};
  const auto start = Clock::now();
  const auto until = start + std::chrono::seconds(seconds);
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c)
    threads.emplace_back([&, c] {
      for (long round = 0; Clock::now() < until; ++round) {
        const auto t0 = Clock::now();
        bool ok = false;
        try {
          ok = work(c, round);
        } catch (const std::exception& e) {
          if (errorsShown++ < 5) std::fprintf(stderr, "client %d: %s\n", c, e.what());
        }
        if (!ok) ++failures;
        lat[c].push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      }
    });
  for (auto& t : threads) t.join();
  Result r;
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (auto& l : lat) r.latenciesMs.insert(r.latenciesMs.end(), l.begin(), l.end());
  r.failures = failures;
  return r;
}

// One request per client at once, untimed, so that a run measures the steady
// state: the attachments a kept side holds, the turns database made on first
// use, the statements' first preparation in the server.
void WarmUp(int clients, const std::function<bool(int, long)>& work) {
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c)
    threads.emplace_back([&, c] {
      try {
        work(c, 0);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "warm-up, client %d: %s\n", c, e.what());
      }
    });
  for (auto& t : threads) t.join();
}

void Report(const std::string& label, const std::string& route, int clients, Result r, double fbCpuMs) {
  std::sort(r.latenciesMs.begin(), r.latenciesMs.end());
  const size_t n = r.latenciesMs.size();
  const double p50 = n ? r.latenciesMs[n / 2] : 0;
  const double p99 = n ? r.latenciesMs[std::min(n - 1, n * 99 / 100)] : 0;
  std::printf("RESULT %s %s %d %zu %.1f %.2f %.2f %ld %.3f\n", label.c_str(), route.c_str(), clients, n,
              n / r.seconds, p50, p99, r.failures, n ? fbCpuMs / static_cast<double>(n) : 0.0);
  std::fflush(stdout);
}

std::string ConfermaArticle(const std::string& tag, int client) { return "K" + tag + "_" + std::to_string(client); }

// --- over HTTP ---------------------------------------------------------------

class Terminal {
 public:
  // `keys`: the prefix of the Idempotency-Key of each request; empty: none.
  Terminal(int port, std::string keys) : s_("127.0.0.1", static_cast<Poco::UInt16>(port)), keys_(std::move(keys)) {
    s_.setKeepAlive(true);
    s_.setTimeout(Poco::Timespan(60, 0));
  }
  // True when the reply is 200 with Status `expect`.
  bool Post(const std::string& path, const std::string& body, const std::string& expect) {
    Poco::Net::HTTPRequest req("POST", path, Poco::Net::HTTPMessage::HTTP_1_1);
    req.set("Accept", "application/json");
    req.setContentType("application/json");
    if (!keys_.empty()) req.set("Idempotency-Key", keys_ + "-" + std::to_string(++sent_));
    req.setContentLength(static_cast<std::streamsize>(body.size()));
    s_.sendRequest(req) << body;
    Poco::Net::HTTPResponse resp;
    std::string reply;
    Poco::StreamCopier::copyToString(s_.receiveResponse(resp), reply);
    const bool ok = resp.getStatus() == 200 && reply.find(R"("Status":")" + expect + "\"") != std::string::npos;
    if (!ok && shown_++ < 2)
      std::fprintf(stderr, "%s: %d %.300s\n", path.c_str(), static_cast<int>(resp.getStatus()), reply.c_str());
    return ok;
  }

 private:
  Poco::Net::HTTPClientSession s_;
  std::string keys_;
  long sent_ = 0;
  int shown_ = 0;
};

struct HttpRoute {
  const char* path;
  const char* expect;
  std::function<std::string(int client, long round)> body;
};

bool HttpRouteFor(const std::string& route, const std::string& tag, HttpRoute& out) {
  if (route == "login") {
    out = {"/user/login", "1", [](int, long) { return std::string(R"({"Utente":"mario","Password":"mario"})"); }};
  } else if (route == "idddt") {
    out = {"/CheckCarico/IDDDT", "1",
           [](int, long) { return std::string(R"({"UtenteId":1,"Ditta":"DEMO","IDDDT":1})"); }};
  } else if (route == "scan") {
    out = {"/Inventario/ScansioneBarcode", "0",
           [](int, long) { return std::string(R"({"UtenteId":1,"Ditta":"DEMO","Barcode":"ART003ROS"})"); }};
  } else if (route == "conferma") {
    out = {"/Inventario/ConfermaQuantita", "0", [tag](int c, long) {
             return R"({"UtenteId":1,"Ditta":"DEMO","Codice":")" + ConfermaArticle(tag, c) + R"(","Quantita":1})";
           }};
  } else if (route == "conferma10k") {
    out = {"/Inventario/ConfermaQuantita", "0",
           [](int, long) { return std::string(R"({"UtenteId":1,"Ditta":"DEMO","Codice":"BIG10K","Quantita":1})"); }};
  } else if (route == "fastddt") {
    out = {"/FastDDT/InputArticolo", "1", [](int c, long round) {
             return R"({"UtenteId":1,"Ditta":"DEMO","SerDoc":"BN10_)" + std::to_string(c) + R"(","Barcode":"BA)" +
                    std::to_string(c) + "_" + std::to_string(round % 10) + R"(","IdOrdine":0,"IdDDT":)" +
                    std::to_string(3000 + c) + "}";
           }};
  } else {
    return false;
  }
  return true;
}

int Http(const std::string& label, int port, const std::string& route, int clients, int seconds,
         const std::string& tag, long fbPid) {
  HttpRoute r;
  if (!HttpRouteFor(route, tag, r)) return 2;
  std::vector<std::unique_ptr<Terminal>> terminals;
  const char* keys = std::getenv("KEPT_BENCH_KEYS");
  const bool withKeys = keys != nullptr && std::string(keys) == "1";
  for (int c = 0; c < clients; ++c)
    terminals.push_back(
        std::make_unique<Terminal>(port, withKeys ? label + "-" + tag + "-" + std::to_string(c) : std::string()));
  // The login registers this address for user 1; the other routes want it.
  if (!terminals[0]->Post("/user/login", R"({"Utente":"mario","Password":"mario"})", "1")) return 1;
  auto work = [&](int c, long round) { return terminals[c]->Post(r.path, r.body(c, round), r.expect); };
  WarmUp(clients, work);
  const double cpu0 = CpuMs(fbPid);
  Result result = Run(clients, seconds, work);
  Report(label, route, clients, std::move(result), CpuMs(fbPid) - cpu0);
  return 0;
}

// --- by hand, on kept attachments --------------------------------------------

Database AttachKept(const std::string& connection) {
  Database db(connection);
  db.SetCredentials(kAdminUser, AdminPassword());
  db.Attach();
  return db;
}

bool HandLogin(const std::string& users) {
  Database db = AttachKept(users);
  Transaction t(db, {Tpb::read_committed, Tpb::rec_version});
  t.Start();
  Statement s(db, t, "SELECT COUNT(*) AS TOT, MIN(CODICE) AS CODICE, MIN(NOMEUTENTE) AS NOMEUTENTE, MIN(DITTA) AS DITTA "
                     "FROM UTENTI WHERE UPPER(NOMEUTENTE) = CAST(:NOME AS VARCHAR(80)) "
                     "AND PWDUTENTE = CAST(:PASSWORD AS VARCHAR(80))");
  s.SetString("NOME", "MARIO");
  s.SetString("PASSWORD", "mario");
  s.Execute();
  const bool ok = s.AsInteger("TOT") == 1;
  s.Close();
  t.Commit();
  return ok;
}

KeyedLock& HandConfirmations() {
  static KeyedLock locks;
  return locks;
}

// One inventory confirmation: the user's row and two of the user's parameters
// in the user directory; the turn of the article in the turns database; the
// inventory settings, the article, its period, progressive row and earlier
// counts, the movement, the recalculation and the log row in the company
// database, in one transaction.
bool HandConferma(const std::string& users, const std::string& server, const std::string& codice) {
  std::string archivio, magazzino;
  {
    Database db = AttachKept(users);
    Transaction t(db, {Tpb::read, Tpb::read_committed, Tpb::rec_version});
    t.Start();
    Statement u(db, t, "SELECT * FROM UTENTI WHERE CODICE = CAST(:CODICE AS INTEGER)");
    u.SetInt32("CODICE", 1);
    u.Execute();
    u.Close();
    Statement s(db, t, "SELECT VALORE FROM TABPELK WHERE UTENTE = :UTENTE AND INTESTAZIONE = :DITTA AND PARAMETRO = :P");
    for (std::string* valore : {&archivio, &magazzino}) {
      s.SetInt32("UTENTE", 1);
      s.SetString("DITTA", "DEMO");
      s.SetString("P", valore == &archivio ? "Archivio" : "MagazzinoCorrente");
      s.Execute();
      *valore = s.AsString("VALORE");
      s.Close();
    }
    t.Commit();
  }
  Database db = AttachKept(server + archivio);
  const std::string chiave = TurnKey(db, {"INVENTARIO", magazzino, codice, ""});
  SharedTurn turn = SharedTurn::ForDatabase(HandConfirmations(), chiave, db, std::chrono::seconds(20));
  if (!turn) return false;
  Transaction t(db, {Tpb::concurrency, Tpb::nowait});
  t.Start();
  TTabXAccess tabx;
  tabx.SetDatabase(&db);
  tabx.SetTransaction(&t);
  for (const char* nome : {"NomeInventario", "NomeRettificheInventario", "CausaleRettificheDecremento",
                           "CausaleRettificheIncremento", "TermInventario_NrMagazzino", "FornitoreRettificheIncremento",
                           "ClienteRettificheDecremento", "PrezzoMedioInMovInventario"})
    tabx.LeggiParametro(nome, false);
  const int mag = std::stoi(magazzino);
  Statement ap(db, t, "SELECT FIRST 1 IDAPERTURA FROM APERTUREMAG WHERE MAGAZZINO=:MAGAZZINO ORDER BY DATAAPERTURA DESC");
  ap.SetInt32("MAGAZZINO", mag);
  ap.Execute();
  const int apertura = ap.AsInteger("IDAPERTURA");
  ap.Close();
  Statement art(db, t, "SELECT * FROM ANAMAG WHERE CODICE=:C AND ESTENSIONE IS NOT DISTINCT FROM :E");
  art.SetString("C", codice);
  art.SetNull("E");
  art.Execute();
  art.Close();
  TRicalcoloProgMag r(db, t);
  r.ImpostaMagazzinoPeriodo(mag, apertura, Date::Today());
  r.ImpostaArticolo(codice);
  Statement log(db, t, "SELECT DATA, ORA, QUANTITARILEVATA FROM LOGINVENTARIO WHERE CODICEARTICOLO=:C AND "
                       "ESTENSIONECODICE IS NULL AND NR_MAGAZZINO=:M AND NOMEINVENTARIO=:N ORDER BY DATA, ORA, ID");
  log.SetString("C", codice);
  log.SetInt32("M", mag);
  log.SetString("N", "INVENTARIO 2025");
  log.Execute();
  log.Close();
  Statement mov(db, t, "INSERT INTO MOVMAG(ID, MAGAZZINO, CAUSALE, DATA, NOMEOPERAZIONE, CODICEFORNITORE, "
                       "CODICEARTICOLO, QUANTITA, PREZZO) VALUES(GEN_ID(IDMOVMAGCOUNTER,1), :M, 'RETTINC', "
                       "CURRENT_DATE, 'RETTIFICA INVENTARIO', 'F99999', :C, 1, :P)");
  mov.SetInt32("M", mag);
  mov.SetString("C", codice);
  mov.SetDouble("P", r.PrezzoMedio());
  mov.Execute();
  r.CalcolaAggiorna(false);
  Statement ins(db, t, "INSERT INTO LOGINVENTARIO(ID, NOMEINVENTARIO, DATA, ORA, OPERATORE, CODICEARTICOLO, "
                       "QUANTITAPRESENTE, QUANTITARILEVATA, QUANTITARILEVATATOTALE, NR_MAGAZZINO) VALUES("
                       "GEN_ID(IDLOGINVENTARIOCOUNTER,1), :N, :D, :O, 1, :C, :Q, 1, (SELECT CAST(COALESCE("
                       "SUM(QUANTITARILEVATA),0) AS DECIMAL(15,2)) FROM LOGINVENTARIO WHERE NOMEINVENTARIO=:N AND "
                       "CODICEARTICOLO=:C AND ESTENSIONECODICE IS NULL)+1, :M)");
  const DateTime adesso = DateTime::Now();
  ins.SetString("N", "INVENTARIO 2025");
  ins.SetDate("D", adesso.date);
  ins.SetTime("O", adesso.time);
  ins.SetString("C", codice);
  ins.SetDouble("Q", r.QuantitaPresente());
  ins.SetInt32("M", mag);
  ins.Execute();
  t.Commit();
  return true;
}

int Hand(const std::string& label, const std::string& users, const std::string& server, const std::string& route,
         int clients, int seconds, const std::string& tag, long fbPid) {
  std::function<bool(int, long)> work;
  if (route == "login")
    work = [&](int, long) { return HandLogin(users); };
  else if (route == "conferma")
    work = [&](int c, long) { return HandConferma(users, server, ConfermaArticle(tag, c)); };
  else
    return 2;
  // Attachments are kept between requests here as in the service.
  AttachmentPool::Global().SwitchOn();
  WarmUp(clients, work);
  const double cpu0 = CpuMs(fbPid);
  Result result = Run(clients, seconds, work);
  Report(label, route, clients, std::move(result), CpuMs(fbPid) - cpu0);
  AttachmentPool::Global().DetachAll();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  try {
    if (mode == "http" && argc == 9)
      return Http(argv[2], std::stoi(argv[3]), argv[4], std::stoi(argv[5]), std::stoi(argv[6]), argv[7],
                  std::stol(argv[8]));
    if (mode == "hand" && argc == 10)
      return Hand(argv[2], argv[3], argv[4], argv[5], std::stoi(argv[6]), std::stoi(argv[7]), argv[8],
                  std::stol(argv[9]));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::fprintf(stderr,
               "usage: %s http LABEL PORT ROUTE CLIENTS SECONDS TAG FB_PID\n"
               "       %s hand LABEL USERS SERVER ROUTE CLIENTS SECONDS TAG FB_PID\n",
               argv[0], argv[0]);
  return 2;
}
