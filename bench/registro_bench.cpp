// What the login registry costs as terminals log in from many addresses: the
// heap the registry takes (malloc's count of bytes in use, before and after)
// and the size of the status page's JSON, for N logins from N addresses; then
// the same past the registry's bound of 100,000 pairs, where the least
// recently used go.
//
//   registro_bench [LOGINS...]   (default 20000 100000 200000)

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "agents/user/RegistroLogin.h"
#include "api/engine/TAppWebModule.h"
#include "api/observation/Observer.h"

namespace {

std::size_t HeapInUse() { return mallinfo2().uordblks; }

}  // namespace

int main(int argc, char** argv) {
  using namespace corvan;
  std::vector<long> counts;
  for (int i = 1; i < argc; ++i) counts.push_back(std::atol(argv[i]));
  if (counts.empty()) counts = {20000, 100000, 200000};
  const RouteTable routes = TAppWebModule::ServiceRoutes();
  std::printf("%10s %10s %12s %10s %12s\n", "logins", "pairs", "heap MB", "B/pair", "stato KB");
  for (long n : counts) {
    const std::size_t before = HeapInUse();
    {
      RegistroLogin registro;
      for (long i = 0; i < n; ++i) {
        const std::string address = "10." + std::to_string(i >> 16 & 255) + "." + std::to_string(i >> 8 & 255) + "." +
                                    std::to_string(i & 255);
        registro.Registra(address, static_cast<std::int32_t>(i % 500));
      }
      const std::size_t heap = HeapInUse() - before;
      Observer osservatorio(routes, registro, Observer::Settings{false, false});
      const std::size_t stato = osservatorio.Status().dump().size();
      std::printf("%10ld %10zu %12.1f %10.0f %12.1f\n", n, registro.Numero(), heap / 1e6,
                  static_cast<double>(heap) / static_cast<double>(registro.Numero()), stato / 1e3);
    }
  }
  return 0;
}
