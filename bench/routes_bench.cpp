// Load for two routes, POST /user/login and POST /PosizArticoli/AssegnaUbicazione,
// with 1, 16 and 64 concurrent clients, either over HTTP against a running
// service or, as the baseline, by running the same statements directly on the
// database layer in this process (attach, statements, commit, detach per
// request, as the service does). Prints throughput, median and 99th-percentile
// latency and the failures of each run.
//
//   routes_bench http PORT SECONDS
//   routes_bench direct USER.FDB COMPANY.FDB SECONDS
//
// Client i assigns locations to article BENCH<i> (warehouse 1, period 2), so
// clients never update the same row. bench/routes_vs_fbclient.sh prepares the
// databases and runs both.

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/StreamCopier.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/IniFile.h"
#include "BenchDb.h"
#include "db/archivio/AdminCredentials.h"
#include "db/Database.h"
#include "db/Statement.h"
#include "db/Transaction.h"

using namespace corvan;
using Clock = std::chrono::steady_clock;

namespace {

// Outcome of one Run: every round of every client pooled together, with failed rounds included in
// the latencies as well as in the failure count.
struct Result {
  double seconds = 0;
  std::vector<double> latenciesMs;
  long failures = 0;
};

// Runs `clients` threads for `seconds`, each calling work(client, round) back to back.
Result Run(int clients, int seconds, const std::function<bool(int, long)>& work) {
  // One vector per client, sized before the threads start, so each thread appends to its own
  // without a lock. The failure counter is shared and therefore atomic.
  std::vector<std::vector<double>> lat(clients);
  std::atomic<long> failures{0};
  // The deadline is fixed before the threads are created and tested only between rounds. A round
  // already under way at the deadline runs to its end and is still counted.
  auto until = Clock::now() + std::chrono::seconds(seconds);
  auto start = Clock::now();
  std::vector<std::thread> threads;
  // The client number is captured by value because the loop goes on changing it. The rest is
  // captured by reference, which holds because all threads are joined before Run returns.
  for (int c = 0; c < clients; ++c)
    threads.emplace_back([&, c] {
      for (long round = 0; Clock::now() < until; ++round) {
        auto t0 = Clock::now();
        bool ok = false;
        // An exception leaving a thread function would end the whole process, so it is printed
        // here and the round counts as failed, with ok still false.
        try {
          ok = work(c, round);
        } catch (const std::exception& e) {
          std::fprintf(stderr, "client %d: %s\n", c, e.what());
        }
        if (!ok) ++failures;
        lat[c].push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      }
    });
  for (auto& t : threads) t.join();
  Result r;
  // Taken after the last join, so the rounds that overran the deadline are covered by the time the
  // rate is divided by.
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (auto& l : lat) r.latenciesMs.insert(r.latenciesMs.end(), l.begin(), l.end());
  r.failures = failures;
  return r;
}

// Takes the result by value because sorting reorders the latencies. An empty run prints 0 for both
// percentiles.
void Report(const char* mode, const char* route, int clients, Result r) {
  std::sort(r.latenciesMs.begin(), r.latenciesMs.end());
  size_t n = r.latenciesMs.size();
  double median = n ? r.latenciesMs[n / 2] : 0;
  // Index into the sorted list with integer division: 250 requests give index 24750 / 100 = 247
  // here, and 125 for the median.
  double p99 = n ? r.latenciesMs[std::min(n - 1, n * 99 / 100)] : 0;
  std::printf("%-7s %-18s clients=%-3d requests=%-7zu rate=%8.1f/s median=%7.2f ms p99=%7.2f ms failures=%ld\n",
              mode, route, clients, n, n / r.seconds, median, p99, r.failures);
  std::fflush(stdout);
}

// Consecutive rounds of a client yield different locations, so each update changes the stored
// value. The numbers repeat after 1000 rounds: client 3 in round 1002 gets "L3-2".
std::string Location(int client, long round) { return "L" + std::to_string(client) + "-" + std::to_string(round % 1000); }

// --- over HTTP -------------------------------------------------------------

bool Post(Poco::Net::HTTPClientSession& s, const std::string& path, const std::string& body, const char* expect) {
  Poco::Net::HTTPRequest req("POST", path, Poco::Net::HTTPMessage::HTTP_1_1);
  req.set("Accept", "application/json");
  req.setContentType("application/json");
  req.setContentLength(static_cast<std::streamsize>(body.size()));
  s.sendRequest(req) << body;
  Poco::Net::HTTPResponse resp;
  std::string reply;
  // The reply is read to its end even when the status is bad, since the next request goes out on
  // the same kept-alive session.
  Poco::StreamCopier::copyToString(s.receiveResponse(resp), reply);
  // A refusal can arrive with HTTP 200, so the body must contain the expected text too. The match
  // is literal: the closing quote in "Status":"1" keeps "11" from passing.
  return resp.getStatus() == 200 && reply.find(expect) != std::string::npos;
}

int Http(int port, int seconds) {
  for (int clients : {1, 16, 64}) {
    // Each client has its own session, as two threads must not use one at the same time. Both runs
    // below reuse them, which works because the first Run has joined its threads before the second
    // begins.
    std::vector<std::unique_ptr<Poco::Net::HTTPClientSession>> sessions;
    for (int c = 0; c < clients; ++c) {
      sessions.push_back(std::make_unique<Poco::Net::HTTPClientSession>("127.0.0.1", port));
      sessions.back()->setKeepAlive(true);
    }
    // One login registers this address for user 1.
    Post(*sessions[0], "/user/login", R"({"Utente":"mario","Password":"mario"})", R"("Status":"1")");
    Report("service", "login", clients, Run(clients, seconds, [&](int c, long) {
             return Post(*sessions[c], "/user/login", R"({"Utente":"mario","Password":"mario"})", R"("Status":"1")");
           }));
    // Client 3 in round 12 sends Articolo "BENCH3" and Ubicazione "L3-12".
    Report("service", "AssegnaUbicazione", clients, Run(clients, seconds, [&](int c, long round) {
             std::string body = R"({"UtenteId":1,"Ditta":"DEMO","Articolo":"BENCH)" + std::to_string(c) +
                                R"(","Ubicazione":")" + Location(c, round) + R"(","Sostituisci":true})";
             return Post(*sessions[c], "/PosizArticoli/AssegnaUbicazione", body, R"("Status":"1")");
           }));
  }
  return 0;
}

// --- the same statements, directly -----------------------------------------

using bench::Attach;

bool DirectLogin(const std::string& users) {
  Database db = Attach(users);
  Transaction t(db, {Tpb::read_committed, Tpb::rec_version});
  t.Start();
  // Aggregates without GROUP BY return one row even when no user matches, so TOT can be read
  // without an end-of-rows test.
  Statement s(db, t, "SELECT COUNT(*) AS TOT, MIN(CODICE) AS CODICE, MIN(NOMEUTENTE) AS NOMEUTENTE, MIN(DITTA) AS DITTA "
                     "FROM UTENTI WHERE UPPER(NOMEUTENTE) = CAST(:NOME AS VARCHAR(8191)) "
                     "AND PWDUTENTE = CAST(:PASSWORD AS VARCHAR(8191))");
  // The statement upper-cases the column only, so the name has to be passed in capitals already.
  s.SetString("NOME", "MARIO");
  s.SetString("PASSWORD", "mario");
  s.Execute();
  bool ok = s.AsInteger("TOT") == 1;
  s.Close();
  t.Commit();
  return ok;
}

// Goes through three attachments: the users database for the archive path, the company database,
// and the users database again for the warehouse. Only then does it look up the stock row, log the
// move and update the location. Database errors leave as exceptions, which Run counts as failures.
bool DirectAssign(const std::string& users, int client, long round) {
  // The company archive, from the user's parameters.
  std::string archivio;
  {
    Database db = Attach(users);
    Transaction t(db, {Tpb::read_committed, Tpb::rec_version});
    t.Start();
    Statement s(db, t, "SELECT PELK FROM UTENTI WHERE CODICE = CAST(:CODICE AS INTEGER)");
    s.SetInt32("CODICE", 1);
    s.Execute();
    // PELK holds INI text; the company's section names the archive to attach.
    archivio = IniFile::FromText(s.AsString("PELK")).ReadString("DEMO", "Archivio");
    s.Close();
    t.Commit();
  }
  Database company = Attach(archivio);
  // The user's current warehouse.
  std::string magazzino;
  {
    Database db = Attach(users);
    Transaction t(db);
    t.Start();
    // No column of this row is used; the query is here for its share of the load.
    Statement u(db, t, "SELECT * FROM UTENTI WHERE CODICE = CAST(:CODICE AS INTEGER)");
    u.SetInt32("CODICE", 1);
    u.Execute();
    u.Close();
    Statement p(db, t, "SELECT VALORE FROM TABPELK WHERE UTENTE = :UTENTE AND INTESTAZIONE = :DITTA AND PARAMETRO = :NOME");
    p.SetInt32("UTENTE", 1);
    p.SetString("DITTA", "DEMO");
    p.SetString("NOME", "MagazzinoCorrente");
    p.Execute();
    magazzino = p.AsString("VALORE");
    p.Close();
    // This transaction has only read, so rolling it back loses nothing.
    t.Rollback();
  }
  std::string articolo = "BENCH" + std::to_string(client);
  std::string apertura;
  {
    Transaction t(company);
    t.Start();
    // The most recent opening of the warehouse; its id is part of the key of the stock row below.
    Statement a(company, t, "SELECT FIRST 1 IDAPERTURA FROM APERTUREMAG WHERE MAGAZZINO=:MAGAZZINO ORDER BY DATAAPERTURA DESC");
    a.SetString("MAGAZZINO", magazzino);
    a.Execute();
    apertura = a.AsString("IDAPERTURA");
    a.Close();
    Statement p(company, t, "SELECT ID, UBICAZIONE FROM PROGMAG WHERE (MAGAZZINO=:MAGAZZINO) AND (IDAPERTURA=:IDAPERTURA) AND (CODICE=:CODICE)");
    p.SetString("MAGAZZINO", magazzino);
    p.SetString("IDAPERTURA", apertura);
    p.SetString("CODICE", articolo);
    p.Execute();
    // Without a stock row the round fails before anything is logged or updated.
    if (p.Eof()) return false;
    p.Close();
    t.Commit();
  }
  Transaction t(company);
  t.Start();
  Statement log(company, t, "INSERT INTO LOG_POSIZIONAMENTI_S(ID, DATAORA, OPERATORE, UBICAZIONE, ARTICOLO) VALUES("
                            "GEN_ID(IDLOG_POSIZIONAMENTI_SCOUNTER,1), CURRENT_TIMESTAMP, :OPERATORE, :UBICAZIONE, :ARTICOLO)");
  log.SetInt32("OPERATORE", 1);
  log.SetString("UBICAZIONE", Location(client, round));
  log.SetString("ARTICOLO", articolo);
  log.Execute();
  // Makes the log row permanent while keeping the transaction usable for the update. If the update
  // then fails, the log row stays.
  t.CommitRetaining();
  Statement up(company, t, "UPDATE PROGMAG SET UBICAZIONE=:UBICAZIONE WHERE (MAGAZZINO=:MAGAZZINO) AND (IDAPERTURA=:IDAPERTURA) AND (CODICE=:CODICE)");
  up.SetString("UBICAZIONE", Location(client, round));
  up.SetString("MAGAZZINO", magazzino);
  up.SetString("IDAPERTURA", apertura);
  up.SetString("CODICE", articolo);
  up.Execute();
  t.Commit();
  return true;
}

// Mirrors the order and client counts of Http, so the lines of both modes can be compared
// pairwise. No login is needed first, because DirectAssign uses user 1 without a check.
int Direct(const std::string& users, int seconds) {
  for (int clients : {1, 16, 64}) {
    Report("direct", "login", clients, Run(clients, seconds, [&](int, long) { return DirectLogin(users); }));
    Report("direct", "AssegnaUbicazione", clients,
           Run(clients, seconds, [&](int c, long round) { return DirectAssign(users, c, round); }));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "http" && argc == 4) return Http(std::stoi(argv[2]), std::stoi(argv[3]));
  if (mode == "direct" && argc == 5) return Direct(argv[2], std::stoi(argv[4]));
  std::fprintf(stderr, "usage: %s http PORT SECONDS | direct USER.FDB COMPANY.FDB SECONDS\n", argv[0]);
  return 2;
}
