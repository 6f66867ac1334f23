#pragma once
// The transport-neutral form of one HTTP exchange, as the engine sees it. The
// listener fills a WebRequest from the wire and sends the WebReply back.

#include <string>
#include <utility>
#include <vector>

// Header lines as name and value, in the order they came or are to be sent.
using WebHeaders = std::vector<std::pair<std::string, std::string>>;

namespace corvan {

struct WebRequest {
  std::string method;         // "GET", "POST", ...
  std::string path;           // without the query string
  std::string accept;         // whole Accept header, empty when missing
  std::string contentType;    // whole Content-Type header, empty when missing
  std::string body;
  std::string clientAddress;  // the caller's IP address as text
  WebHeaders headers;         // every header of the request, as received
};

struct WebReply {
  int status = 200;
  std::string reason;       // empty: the standard phrase of `status`
  std::string contentType;
  std::string body;
  WebHeaders headers;       // sent besides the status line, content type and length
};

inline constexpr const char* kJsonContentType = "application/json;charset=utf-8";
inline constexpr const char* kTextContentType = "text/plain;charset=utf-8";
inline constexpr const char* kHtmlContentType = "text/html;charset=utf-8";

}  // namespace corvan
