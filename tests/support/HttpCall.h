#pragma once
// A one-shot HTTP exchange with a service on 127.0.0.1, for end-to-end tests.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace corvan::test {

struct HttpResult {
  int status = 0;
  std::string reason;
  std::string contentType;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // every header of the reply
  // The value of header `name` (case ignored), empty when absent.
  std::string Header(const std::string& name) const;
  // The body parsed as JSON (discarded value when it is not JSON).
  nlohmann::ordered_json Json() const;
};

HttpResult HttpPost(std::uint16_t port, const std::string& path, const std::string& body,
                    const std::string& accept = "application/json",
                    const std::string& contentType = "application/json");
// The same with more request headers.
HttpResult HttpPostWithHeaders(std::uint16_t port, const std::string& path, const std::string& body,
                               const std::vector<std::pair<std::string, std::string>>& headers);
HttpResult HttpGet(std::uint16_t port, const std::string& path, const std::string& accept = "*/*");

// The same POST sent from `fromAddress`, a local address of this machine (any
// of 127.0.0.0/8): a terminal at another address, as the service sees it.
HttpResult HttpPostFrom(std::uint16_t port, const std::string& fromAddress, const std::string& path,
                        const std::string& body);

// For a request that a stopping service may drop: a closed or reset
// connection gives status 0 instead of an exception.
HttpResult HttpPostOrDropped(std::uint16_t port, const std::string& path, const std::string& body);

}  // namespace corvan::test
