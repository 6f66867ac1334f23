#include "api/admin/Throttle.h"

namespace corvan {
namespace {

// The one name under which every try of an address is counted.
constexpr std::string_view kNome = "amministrazione";

}  // namespace

bool AddressThrottle::Allowed(const std::string& indirizzo) {
  return table_.SecondsToWait(indirizzo, kNome) == 0;
}

void AddressThrottle::Outcome(const std::string& indirizzo, bool riuscito) {
  table_.Record(indirizzo, kNome, riuscito);
}

}  // namespace corvan
