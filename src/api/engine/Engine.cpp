#include "api/engine/Engine.h"

#include <chrono>

#include "api/engine/HttpError.h"
#include "api/engine/KeyedRequest.h"
#include "api/engine/JsonForm.h"
#include "base/ErrorTypeName.h"
#include "base/CaseInsensitive.h"
#include "base/ServiceSettings.h"
#include "base/ServiceLog.h"
#include "db/OperationDeadline.h"

namespace corvan {
namespace {

// A reason phrase travels in the status line: no line breaks or other control
// characters, and short enough for any client (database messages run long).
std::string ReasonPhrase(std::string_view text) {
  constexpr size_t kMaxReason = 480;
  std::string out;
  out.reserve(std::min(text.size(), kMaxReason));
  for (char c : text) {
    if (out.size() >= kMaxReason) break;
    unsigned char u = static_cast<unsigned char>(c);
    out += (u < 0x20 || u == 0x7f) ? ' ' : c;
  }
  return out;
}

std::string HtmlEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::string_view StandardReason(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 413: return "Request Entity Too Large";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Error";
  }
}

Engine::Engine(RouteTable routes, RegistroLogin& registro) : routes_(std::move(routes)), registro_(registro) {}

void Engine::ErrorReply(const WebRequest& request, WebReply& reply, int status, std::string_view reason,
                        std::string_view message, std::string_view errorType) {
  reply.status = status;
  reply.reason = ReasonPhrase(reason);
  std::string_view prefers = MediaType(request.accept);
  if (EqualsNoCase(prefers, "text/html")) {
    std::string title = std::to_string(status) + " " + HtmlEscape(reply.reason);
    reply.contentType = kHtmlContentType;
    reply.body = "<!DOCTYPE html>\n<html><head><title>" + title + "</title></head><body><h1>" + title +
                 "</h1><p>" + HtmlEscape(message) + "</p></body></html>\n";
  } else if (EqualsNoCase(prefers, "text/plain")) {
    reply.contentType = kTextContentType;
    reply.body = std::to_string(status) + " " + reply.reason + ": " + std::string(message) + "\n";
  } else {
    Json body = Json::object();
    body["status"] = status;
    body["reason"] = reply.reason;
    body["message"] = message;
    if (!errorType.empty()) body["errortype"] = errorType;
    reply.contentType = kJsonContentType;
    reply.body = DumpJson(body);
  }
}

bool Engine::LoggedIn(const WebRequest& request, const JsonBody& body, LoginCheck check) const {
  if (check == LoginCheck::None) return true;
  const char* member = check == LoginCheck::UserId ? "UserId" : "UtenteId";
  return registro_.Contiene(request.clientAddress, body.UserCode(member));
}

namespace {

// The user code of a body for the observer; a big body is not asked about.
std::int32_t UtenteOsservato(const WebRequest& request, const JsonBody& body) {
  return request.body.size() > 65536 ? 0 : UtenteDelCorpo(body);
}

// An error reply's message as the observer shows it: the JSON body's message,
// else (an HTML or text page) the reason phrase.
void ErroreOsservato(const WebReply& reply, std::string_view message, RequestReport* resoconto) {
  if (!resoconto) return;
  resoconto->status = "none";
  resoconto->messaggio = reply.contentType == kJsonContentType ? std::string(message) : std::string();
}

}  // namespace

void Engine::Descrivi(const WebRequest& request, const WebReply& reply, RequestReport& resoconto) const {
  resoconto.azione = routes_.Find(request).action;
  resoconto.utente = UtenteOsservato(request, JsonBody(request.body));
  DallaRisposta(reply, resoconto);
}

void Engine::Handle(const WebRequest& request, WebReply& reply, RequestReport* resoconto) const {
  auto started = std::chrono::steady_clock::now();
  auto match = routes_.Find(request);
  if (!match) {
    const std::string message =
        "No route for " + request.method + " " + request.path + " with the given Accept and Content-Type";
    ErrorReply(request, reply, 404, StandardReason(404), message);
    ServiceLog().warning("%s %s %s: 404 no matching route", request.clientAddress, request.method, request.path);
    if (resoconto) resoconto->utente = UtenteOsservato(request, JsonBody(request.body));
    ErroreOsservato(reply, message, resoconto);
    return;
  }
  if (resoconto) resoconto->azione = match.action;
  // The one reading of the body: the login check and the action's binding share it.
  const JsonBody body(request.body);
  if (resoconto) resoconto->utente = UtenteOsservato(request, body);
  if (!LoggedIn(request, body, match.action->login)) {
    const char* message = "The user has not logged in from this terminal";
    ErrorReply(request, reply, 403, StandardReason(403), message);
    ServiceLog().warning("%s %s %s: 403 not logged in", request.clientAddress, request.method, request.path);
    ErroreOsservato(reply, message, resoconto);
    return;
  }

  if (!match.action->scrive) {
    Run(match, request, body, reply, started, resoconto);
    return;
  }
  // The key's own work in the turns database (its turn, its record, the
  // reply kept) has a bound as well, around the action's: twice the action's,
  // so that it never runs out while the action still may finish in time.
  const OperationDeadline scadenzaChiave(2 * OperationDeadline::DurataDa(ServiceSettings::Read()));
  KeyedRequest chiave(request, body, match.controller->path + match.action->path,
                            body.UserCode(match.action->login == LoginCheck::UserId ? "UserId" : "UtenteId"));
  if (chiave.Prepare(reply)) {
    ServiceLog().information("%s %s %s -> %d (Idempotency-Key)", request.clientAddress, request.method,
                             request.path, reply.status);
    // A kept reply sent again, or the key's refusal: no action rendered it.
    if (resoconto) DallaRisposta(reply, *resoconto);
    return;
  }
  const Esito esito = Run(match, request, body, reply, started, resoconto);
  chiave.Finish(reply, esito == Esito::SenzaLavoro);
}

Engine::Esito Engine::Run(const RouteTable::Match& match, const WebRequest& request, const JsonBody& body,
                          WebReply& reply, std::chrono::steady_clock::time_point started,
                          RequestReport* resoconto) const {
  int status = 500;
  std::string message, type;
  Esito esito = Esito::Fallita;
  try {
    // One reading of the service's settings for the whole action.
    ServiceSettings::RequestScope settings;
    // The action's database work has a bound of its own ("DurataMassimaOperazione").
    const OperationDeadline scadenza(OperationDeadline::DurataDa(ServiceSettings::Read()));
    ActionContext context(request, body, reply, registro_, resoconto);
    match.action->run(context);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    ServiceLog().information("%s %s %s -> %d %s.%s (%ld ms)", request.clientAddress, request.method,
                             request.path, reply.status, match.controller->name, match.action->name,
                             static_cast<long>(ms.count()));
    return Esito::Riuscita;
  } catch (const HttpError& e) {
    status = e.Status();
    message = e.what();
    type = ErrorTypeName(e);
  } catch (const BodyBindingError& e) {
    // Thrown by the binding, before the action's operation starts.
    esito = Esito::SenzaLavoro;
    message = ErrorMessage(e);
    type = ErrorTypeName(e);
  } catch (const std::exception& e) {
    message = ErrorMessage(e);
    type = ErrorTypeName(e);
  } catch (...) {
    message = "Unknown error";
    type = CurrentErrorTypeName();
  }
  // A failed action always answers with the JSON error object.
  WebRequest asJson;
  asJson.accept = "application/json";
  reply = WebReply{};
  ErrorReply(asJson, reply, status, message + " [" + type + "]", message, type);
  ErroreOsservato(reply, message, resoconto);
  ServiceLog().error("%s %s %s: %d %s [%s]", request.clientAddress, request.method, request.path, status,
                     message, type);
  return esito;
}

}  // namespace corvan
