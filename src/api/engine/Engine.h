#pragma once
// The engine: matches a request to an action, runs the login check, runs the
// action inside the one error boundary of the web layer, and produces the web
// layer's own replies (404, 403, 413, 500 and the like).
//
// Immutable after construction except for the login registry, which guards
// itself; one engine serves all request threads.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "api/engine/JsonForm.h"
#include "api/observation/RequestReport.h"
#include "agents/user/RegistroLogin.h"
#include "api/engine/RouteTable.h"
#include "api/engine/WebExchange.h"

namespace corvan {

// The largest request body accepted, in bytes (5 MiB).
inline constexpr long long kMaxRequestBodyBytes = 5242880;

class Engine {
 public:
  // `registro` must outlive the engine.
  Engine(RouteTable routes, RegistroLogin& registro);

  // Handles one request whose body has been read whole; `resoconto` (may be
  // null) gets what the engine knew of it, for the observer.
  void Handle(const WebRequest& request, WebReply& reply, RequestReport* resoconto = nullptr) const;
  // The same account of a request the engine never handled (the listener
  // refused it): its route, the user its body names, the reply's Status.
  void Descrivi(const WebRequest& request, const WebReply& reply, RequestReport& resoconto) const;

  // Fills `reply` with an error of the web layer: status, reason phrase, and a
  // body in the form the request's Accept prefers (JSON, an HTML page, or a
  // short plain text). `errorType` is left out of the body when empty.
  static void ErrorReply(const WebRequest& request, WebReply& reply, int status, std::string_view reason,
                         std::string_view message, std::string_view errorType = {});

  const RouteTable& Routes() const { return routes_; }

 private:
  bool LoggedIn(const WebRequest& request, const JsonBody& body, LoginCheck check) const;

  // How an action ended: its reply made, failed (answered by the error
  // boundary), or failed before its operation started (its body did not bind).
  enum class Esito { Riuscita, Fallita, SenzaLavoro };
  // Runs the action inside the error boundary.
  Esito Run(const RouteTable::Match& match, const WebRequest& request, const JsonBody& body, WebReply& reply,
            std::chrono::steady_clock::time_point started, RequestReport* resoconto) const;

  RouteTable routes_;
  RegistroLogin& registro_;
};

// The standard reason phrase of an HTTP status code.
std::string_view StandardReason(int status);

}  // namespace corvan
