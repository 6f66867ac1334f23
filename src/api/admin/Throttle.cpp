#include "api/admin/Throttle.h"

namespace corvan {
namespace {

// The one name under which every try of an address is counted.
constexpr std::string_view kNome = "amministrazione";

}  // namespace

bool AddressThrottle::Consentito(const std::string& indirizzo) {
  return tabella_.SecondsToWait(indirizzo, kNome) == 0;
}

void AddressThrottle::Esito(const std::string& indirizzo, bool riuscito) {
  tabella_.Record(indirizzo, kNome, riuscito);
}

}  // namespace corvan
