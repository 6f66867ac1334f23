#pragma once
// What a listener allows each client, read from the service settings; the
// defaults are the service's.

#include <chrono>
#include <string>
#include <vector>

namespace corvan {

class ServiceSettings;

struct FrontDoorLimits {
  static constexpr long long kDefaultBudgetMiB = 64;
  static constexpr int kDefaultDeadlineSeconds = 20;
  static constexpr int kDefaultConnectionsPerAddress = 128;

  // The bytes that requests hold in memory, all requests together: headers
  // and bodies, charged as they arrive.
  long long bodyBudgetBytes = kDefaultBudgetMiB * 1024 * 1024;
  // The time a request may take to arrive, header and body, from its first byte.
  std::chrono::milliseconds requestDeadline{kDefaultDeadlineSeconds * 1000};
  // Open connections per client address (a trusted proxy is not counted).
  int connectionsPerAddress = kDefaultConnectionsPerAddress;
  // The local address to listen on; empty: all local addresses (IPv6 and IPv4).
  std::string address;
  // Peers whose X-Forwarded-For names the client (the common form of
  // NormalizedAddress); empty: none, the header is never believed.
  std::vector<std::string> trustedProxies;
  // Entries of the proxies' setting that are not addresses; logged once when
  // the listener starts.
  std::vector<std::string> notProxies;

  // From the service settings: "MemoriaRichieste" (MiB), "AttesaRichiesta"
  // (seconds), "ConnessioniPerIndirizzo", "Indirizzo" and "ProxyFidati". A
  // value missing, not a number or out of range takes the default.
  static FrontDoorLimits FromSettings(const ServiceSettings& settings);
};

}  // namespace corvan
