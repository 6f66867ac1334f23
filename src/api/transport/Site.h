#pragma once
// What a listener serves, apart from how bytes come and go: the transport
// reads a request, frames it, bounds it and hands it to its site, and writes
// back what the site answers. The terminals' listener and the administration
// listener are two sites on one transport.

#include <string>
#include <utility>
#include <vector>

#include "api/engine/WebExchange.h"

namespace corvan::transport {

// A request whose header has been read (and, once served, its body).
struct Incoming {
  WebRequest web;             // clientAddress: the peer's address until the site says otherwise
  std::string peer;           // the connection's peer address
  std::string host;           // the Host field, empty when missing
  std::string authorization;  // the Authorization field, empty when missing
  std::string forwardedFor;   // every X-Forwarded-For field joined by commas; empty when none
  bool head = false;          // HEAD: the reply goes without its body
  bool hasBody = false;       // a body was announced (a length over 0, or chunked)
};

// The reply to a request: the web layer's reply and fields of the site's own.
struct Outgoing {
  WebReply web;
  std::vector<std::pair<std::string, std::string>> fields;
  bool close = false;  // the connection closes after this reply
};

class Site {
 public:
  virtual ~Site() = default;
  // On an I/O thread, once a request's header is whole and well framed and
  // before anything of its body is read: false refuses it with `out` (the
  // connection closes after the reply). Must be quick and must not throw.
  virtual bool Check(Incoming& in, Outgoing& out) { return true; }
  // On a work thread, with the body read whole. Must not throw.
  virtual void Serve(Incoming& in, Outgoing& out) = 0;
  // A request refused by the transport after its header was read (too
  // large, over the memory, late, stopping): the site may count and log it.
  // On an I/O thread; must not throw.
  virtual void Refused(const Incoming& in, const Outgoing& out) {}
};

}  // namespace corvan::transport
