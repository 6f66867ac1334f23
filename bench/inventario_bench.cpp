// POST /Inventario/ConfermaQuantita through the service against the same work
// done directly on the database layer in this process (attach, the user's
// parameters, the inventory settings, the statements, the recalculation,
// commit, detach per request), with 1 and 16 clients, for articles with 100
// and with 10,000 stock movements. Prints the median latency of each run.
//
//   inventario_bench http PORT SECONDS [SERVICE_PID]
//   inventario_bench direct USER.FDB SECONDS
//
// Also prints the CPU time per request: of the service process when its pid
// is given (the HTTP client's own time is left out), of this process for the
// direct work.
//
// Client i counts article B100_<i> or B10K_<i> (warehouse 1, period 2), so
// clients never wait for each other. bench/inventario_vs_fbclient.sh prepares
// the databases and runs both.

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/StreamCopier.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/Date.h"
#include "base/IniFile.h"
#include "BenchDb.h"
#include "db/archivio/AdminCredentials.h"
#include "db/Database.h"
#include "db/DateTime.h"
#include "db/Statement.h"
#include "db/archivio/TTabXAccess.h"
#include "db/Transaction.h"
#include "stock/TRicalcoloProgMag.h"

using namespace corvan;
using Clock = std::chrono::steady_clock;

namespace {

// CPU time (user + system) used so far by process `pid`, 0 for this one, in ms.
double CpuMs(long pid) {
  if (pid < 0) return 0;
  if (pid == 0) {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
  }
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // Fields 14 and 15 (utime, stime) follow the command name in parentheses.
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i)
    if (i >= 14) ticks += std::stod(field);
  return ticks * 1e3 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Esito {
  double median = 0;
  long requests = 0;
  long failures = 0;
};

Esito Median(int clients, int seconds, const std::function<bool(int)>& work) {
  std::vector<std::vector<double>> lat(clients);
  std::atomic<long> falliti{0};
  auto until = Clock::now() + std::chrono::seconds(seconds);
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c)
    threads.emplace_back([&, c] {
      while (Clock::now() < until) {
        auto t0 = Clock::now();
        bool ok = false;
        try {
          ok = work(c);
        } catch (const std::exception& e) {
          std::fprintf(stderr, "client %d: %s\n", c, e.what());
        }
        if (!ok) ++falliti;
        lat[c].push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      }
    });
  for (auto& t : threads) t.join();
  std::vector<double> all;
  for (auto& l : lat) all.insert(all.end(), l.begin(), l.end());
  std::sort(all.begin(), all.end());
  Esito e;
  e.failures = falliti;
  e.requests = static_cast<long>(all.size());
  e.median = all.empty() ? 0 : all[all.size() / 2];
  return e;
}

// The work's CPU per request: of the service process (`pid`) or of this one.
void Stampa(const char* lato, const char* gruppo, int clients, const Esito& e, double cpu) {
  std::printf("%-7s %-5s clients=%-3d median= %.2f ms failures=%ld requests=%ld cpu/request= %.2f ms\n", lato, gruppo,
              clients, e.median, e.failures, e.requests, e.requests ? cpu / static_cast<double>(e.requests) : 0.0);
  std::fflush(stdout);
}

std::string Articolo(const char* gruppo, int client) { return std::string(gruppo) + "_" + std::to_string(client); }

int Http(int port, int seconds, long pid) {
  for (const char* gruppo : {"B100", "B10K"})
    for (int clients : {1, 16}) {
      std::vector<std::unique_ptr<Poco::Net::HTTPClientSession>> s;
      for (int c = 0; c < clients; ++c) {
        s.push_back(std::make_unique<Poco::Net::HTTPClientSession>("127.0.0.1", port));
        s.back()->setKeepAlive(true);
      }
      auto post = [&](int c, const std::string& path, const std::string& body) {
        Poco::Net::HTTPRequest req("POST", path, Poco::Net::HTTPMessage::HTTP_1_1);
        req.set("Accept", "application/json");
        req.setContentType("application/json");
        req.setContentLength(static_cast<std::streamsize>(body.size()));
        s[c]->sendRequest(req) << body;
        Poco::Net::HTTPResponse resp;
        std::string reply;
        Poco::StreamCopier::copyToString(s[c]->receiveResponse(resp), reply);
        return resp.getStatus() == 200 && reply.find(R"("Status":"0")") != std::string::npos;
      };
      post(0, "/user/login", R"({"Utente":"mario","Password":"mario"})");
      const double cpu0 = CpuMs(pid);
      Esito e = Median(clients, seconds, [&](int c) {
        return post(c, "/Inventario/ConfermaQuantita",
                    R"({"UtenteId":1,"Ditta":"DEMO","Codice":")" + Articolo(gruppo, c) + R"(","Quantita":1})");
      });
      Stampa("service", gruppo, clients, e, CpuMs(pid) - cpu0);
    }
  return 0;
}

using bench::Attach;

// The statements the service runs for one confirmation, in its order: the
// user's row and two of the user's parameters in the user directory; the
// inventory settings, the article, its period, progressive row and earlier
// counts, the movement, the recalculation and the log row in the company
// database.
bool DirectConferma(const std::string& users, const std::string& codice) {
  std::string archivio, magazzino;
  {
    Database db = Attach(users);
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
  Database db = Attach(archivio);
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

int Direct(const std::string& users, int seconds) {
  for (const char* gruppo : {"B100", "B10K"})
    for (int clients : {1, 16}) {
      const double cpu0 = CpuMs(0);
      Esito e = Median(clients, seconds, [&](int c) { return DirectConferma(users, Articolo(gruppo, c)); });
      Stampa("direct", gruppo, clients, e, CpuMs(0) - cpu0);
    }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "http" && (argc == 4 || argc == 5))
    return Http(std::stoi(argv[2]), std::stoi(argv[3]), argc == 5 ? std::stol(argv[4]) : -1);
  if (mode == "direct" && argc == 4) return Direct(argv[2], std::stoi(argv[3]));
  std::fprintf(stderr, "usage: %s http PORT SECONDS [SERVICE_PID] | direct USER.FDB SECONDS\n", argv[0]);
  return 2;
}
