#pragma once
// Templates of RequestReading.h.

#include <boost/beast/http/field.hpp>

namespace corvan::transport {

template <class Fields>
FramingFault CheckFraming(const boost::beast::http::request_header<Fields>& header, bool folded) {
  namespace http = boost::beast::http;
  if (header.version() != 10 && header.version() != 11) return {505, "Only HTTP/1.1 and HTTP/1.0 are served"};
  if (folded) return {400, "A header field is folded over lines"};
  const auto hosts = header.equal_range(http::field::host);
  const auto hostCount = std::distance(hosts.first, hosts.second);
  if (hostCount > 1) return {400, "More than one Host field"};
  if (hostCount == 0 && header.version() == 11) return {400, "An HTTP/1.1 request without Host"};
  const auto codings = header.equal_range(http::field::transfer_encoding);
  if (codings.first != codings.second) {
    if (header.version() == 10) return {400, "Transfer-Encoding in an HTTP/1.0 request"};
    if (header.find(http::field::content_length) != header.end())
      return {400, "Content-Length together with Transfer-Encoding"};
    std::string all;
    for (auto it = codings.first; it != codings.second; ++it) {
      if (!all.empty()) all += ',';
      all.append(it->value().data(), it->value().size());
    }
    const int status = TransferCodingStatus(all);
    if (status == 400) return {400, "The last transfer coding is not chunked"};
    if (status == 501) return {501, "A transfer coding other than chunked is not served"};
  }
  return {};
}

}  // namespace corvan::transport
