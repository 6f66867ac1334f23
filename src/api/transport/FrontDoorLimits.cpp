#include "api/transport/FrontDoorLimits.h"

#include "api/engine/ClientAddress.h"
#include "base/ParametriServizio.h"

namespace corvan {

FrontDoorLimits FrontDoorLimits::FromSettings(const ParametriServizio& settings) {
  FrontDoorLimits limits;
  const long long mib = settings.Intero("MemoriaRichieste", kDefaultBudgetMiB);
  if (mib >= 1 && mib <= 1024 * 1024) limits.bodyBudgetBytes = mib * 1024 * 1024;
  const long long seconds = settings.Intero("AttesaRichiesta", kDefaultDeadlineSeconds);
  if (seconds >= 1 && seconds <= 3600) limits.requestDeadline = std::chrono::seconds(seconds);
  const long long perAddress = settings.Intero("ConnessioniPerIndirizzo", kDefaultConnectionsPerAddress);
  if (perAddress >= 1 && perAddress <= 1000000) limits.connectionsPerAddress = static_cast<int>(perAddress);
  limits.address = settings.Testo("Indirizzo");
  limits.trustedProxies = ProxyFidati(settings.Testo("ProxyFidati"), &limits.notProxies);
  return limits;
}

}  // namespace corvan
