// What observing one request of the terminals costs in processor time, apart
// from the network and from other load on the machine: the connection test's
// request and reply go through the observation (request id, metrics, access-log
// line) many times in this process, with metrics and the access log on, off,
// and one at a time. The figure is the process's processor time (the access
// log's writer thread included) per request, in nanoseconds, the median of
// several runs; compare it with the processor time a request of the route costs
// in the service (bench/operazioni_on_off.sh prints that).
//
//   osservazione_bench [REQUESTS] [RUNS]

#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "agents/user/RegistroLogin.h"
#include "api/engine/TAppWebModule.h"
#include "api/observation/Observer.h"
#include "api/observation/ObservedRequest.h"
#include "base/Metrics.h"
#include "base/ServiceLog.h"

namespace {

double ProcessNs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace corvan;
  const long requests = argc > 1 ? std::atol(argv[1]) : 200000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 7;
  std::string pattern = (std::filesystem::temp_directory_path() / "corvan-bench-oss-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  const std::filesystem::path folder = pattern;

  const RouteTable routes = TAppWebModule::ServiceRoutes();
  RegistroLogin registro;
  WebRequest request;
  request.method = "GET";
  request.path = "/connessione/TestConnessioneCorvanLink";
  request.accept = "*/*";
  request.clientAddress = "127.0.0.1";
  WebReply reply;
  reply.contentType = kTextContentType;
  reply.body = "CorvanLinkRestDemo01";

  struct Modo {
    const char* nome;
    bool osserva, metriche, accessi;
  };
  const Modo modi[] = {{"no observer", false, false, false},
                       {"both off", true, false, false},
                       {"metrics only", true, true, false},
                       {"access log only", true, false, true},
                       {"both on", true, true, true}};
  std::printf("%-16s %12s   (%ld requests, median of %d runs)\n", "mode", "ns/request", requests, runs);
  for (const Modo& m : modi) {
    std::vector<double> ns;
    for (int r = 0; r < runs; ++r) {
      metrics::Enable(m.metriche);
      Observer osservatorio(routes, registro, Observer::Settings{m.metriche, m.accessi});
      // What the engine would tell of the request: its route (the text reply
      // has no Status).
      RequestReport resoconto;
      resoconto.azione = routes.Find(request).action;
      if (m.accessi) OpenAccessLog(folder / "logs");
      const double inizio = ProcessNs();
      for (long i = 0; i < requests; ++i) {
        ObservedRequest osservata(m.osserva ? &osservatorio : nullptr, request, reply, resoconto);
        osservata.Finish();
      }
      if (m.accessi) CloseAccessLog();  // its writer's work is counted too
      ns.push_back((ProcessNs() - inizio) / static_cast<double>(requests));
      std::filesystem::remove_all(folder / "logs");
    }
    std::sort(ns.begin(), ns.end());
    std::printf("%-16s %12.1f   (min %.1f, max %.1f)\n", m.nome, ns[ns.size() / 2], ns.front(), ns.back());
  }
  std::filesystem::remove_all(folder);
  return 0;
}
