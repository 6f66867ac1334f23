/*
 * Fills a default-constructed set of limits from the service settings, overwriting each number
 * only after its range check, so a rejected value leaves the member's initializer standing.
 */
#include "api/transport/FrontDoorLimits.h"

#include "api/engine/ClientAddress.h"
#include "base/ServiceSettings.h"

namespace corvan {

FrontDoorLimits FrontDoorLimits::FromSettings(const ServiceSettings& settings) {
  FrontDoorLimits limits;
  const long long mib = settings.Integer("MemoriaRichieste", kDefaultBudgetMiB);
  // At most 1 TiB: the product peaks at 2^40, far from overflowing; 64 gives 67108864 bytes.
  if (mib >= 1 && mib <= 1024 * 1024) limits.bodyBudgetBytes = mib * 1024 * 1024;
  const long long seconds = settings.Integer("AttesaRichiesta", kDefaultDeadlineSeconds);
  if (seconds >= 1 && seconds <= 3600) limits.requestDeadline = std::chrono::seconds(seconds);
  const long long perAddress = settings.Integer("ConnessioniPerIndirizzo", kDefaultConnectionsPerAddress);
  // The range is checked before the narrowing, so the cast to int loses nothing.
  if (perAddress >= 1 && perAddress <= 1000000) limits.connectionsPerAddress = static_cast<int>(perAddress);
  limits.address = settings.Text("Indirizzo");
  limits.trustedProxies = ProxyFidati(settings.Text("ProxyFidati"), &limits.notProxies);
  return limits;
}

}  // namespace corvan
