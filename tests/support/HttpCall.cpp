#include "support/HttpCall.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/StreamCopier.h>
#include <Poco/String.h>

namespace corvan::test {
namespace {

HttpResult Exchange(Poco::Net::HTTPClientSession& session, Poco::Net::HTTPRequest& request, const std::string& body) {
  session.setTimeout(Poco::Timespan(60, 0));
  session.sendRequest(request) << body;
  Poco::Net::HTTPResponse response;
  HttpResult result;
  // receiveResponse fills `response` with the status and headers and returns the body stream, so
  // the fields below can be read only after this call.
  Poco::StreamCopier::copyToString(session.receiveResponse(response), result.body);
  result.status = response.getStatus();
  result.reason = response.getReason();
  result.contentType = response.getContentType();
  for (const auto& [name, value] : response) result.headers.emplace_back(name, value);
  return result;
}

HttpResult Exchange(std::uint16_t port, Poco::Net::HTTPRequest& request, const std::string& body) {
  Poco::Net::HTTPClientSession session("127.0.0.1", port);
  return Exchange(session, request, body);
}

Poco::Net::HTTPRequest JsonPost(const std::string& path, const std::string& body, const std::string& accept,
                                const std::string& contentType) {
  Poco::Net::HTTPRequest request("POST", path, Poco::Net::HTTPMessage::HTTP_1_1);
  if (!accept.empty()) request.set("Accept", accept);
  if (!contentType.empty()) request.setContentType(contentType);
  request.setContentLength(static_cast<std::streamsize>(body.size()));
  return request;
}

}  // namespace

// The false argument turns parse exceptions off, so a test checks is_discarded() instead of
// catching.
nlohmann::ordered_json HttpResult::Json() const { return nlohmann::ordered_json::parse(body, nullptr, false); }

HttpResult HttpPost(std::uint16_t port, const std::string& path, const std::string& body, const std::string& accept,
                    const std::string& contentType) {
  Poco::Net::HTTPRequest request = JsonPost(path, body, accept, contentType);
  return Exchange(port, request, body);
}

HttpResult HttpPostFrom(std::uint16_t port, const std::string& fromAddress, const std::string& path,
                        const std::string& body) {
  Poco::Net::StreamSocket socket(Poco::Net::IPAddress::IPv4);
  // Bound before connecting, because connect fixes the source address; port 0 lets the kernel
  // choose the source port.
  socket.impl()->bind(Poco::Net::SocketAddress(fromAddress, 0), true);
  socket.connect(Poco::Net::SocketAddress("127.0.0.1", port));
  Poco::Net::HTTPClientSession session(socket);
  Poco::Net::HTTPRequest request = JsonPost(path, body, "application/json", "application/json");
  request.setHost("127.0.0.1", port);  // a session over a given socket sends none of its own
  return Exchange(session, request, body);
}

// When a header is repeated, the first one received wins; the others are still in `headers`.
std::string HttpResult::Header(const std::string& name) const {
  for (const auto& [n, v] : headers)
    if (Poco::icompare(n, name) == 0) return v;
  return {};
}

HttpResult HttpPostWithHeaders(std::uint16_t port, const std::string& path, const std::string& body,
                               const std::vector<std::pair<std::string, std::string>>& headers) {
  Poco::Net::HTTPRequest request("POST", path, Poco::Net::HTTPMessage::HTTP_1_1);
  request.set("Accept", "application/json");
  request.setContentType("application/json");
  // add keeps what is already there, so a name given twice, or an "Accept" of the caller's, goes
  // out as a further header line instead of replacing the earlier one.
  for (const auto& [name, value] : headers) request.add(name, value);
  request.setContentLength(static_cast<std::streamsize>(body.size()));
  return Exchange(port, request, body);
}

HttpResult HttpGet(std::uint16_t port, const std::string& path, const std::string& accept) {
  Poco::Net::HTTPRequest request("GET", path, Poco::Net::HTTPMessage::HTTP_1_1);
  if (!accept.empty()) request.set("Accept", accept);
  return Exchange(port, request, "");
}

// The catch takes every Poco exception, so a refused connection or a timeout also comes back as
// status 0.
HttpResult HttpPostOrDropped(std::uint16_t port, const std::string& path, const std::string& body) {
  try {
    return HttpPost(port, path, body);
  } catch (const Poco::Exception&) {
    return HttpResult{};
  }
}

}  // namespace corvan::test
