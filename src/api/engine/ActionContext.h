#pragma once
// What an action sees of its request: the body binding rule, the reply
// rendering, the caller's address and the login registry. Created by the engine
// for one request; references stay valid only while the action runs. The body
// has already been read once by the engine (for the login check); binding uses
// that reading instead of parsing the body again.

#include <string>
#include <string_view>
#include <type_traits>

#include "api/engine/HttpError.h"
#include "api/engine/JsonForm.h"
#include "api/observation/RequestReport.h"
#include "agents/bodies/TResponse.h"
#include "agents/user/RegistroLogin.h"
#include "api/engine/WebExchange.h"

namespace corvan {

// The media type of a Content-Type or Accept value: the text before the first
// "," and the first ";", without surrounding blanks.
std::string_view MediaType(std::string_view headerValue);

class ActionContext {
 public:
  // `body` is the engine's reading of `request.body`.
  // `resoconto` (may be null) gets the rendered reply's Status and message.
  ActionContext(const WebRequest& request, const JsonBody& body, WebReply& reply, RegistroLogin& registro,
                RequestReport* resoconto = nullptr)
      : request_(request), body_(body), reply_(reply), registro_(registro), resoconto_(resoconto) {}

  const WebRequest& Request() const { return request_; }
  RegistroLogin& Registro() { return registro_; }

  // Reads the body as a T: the Content-Type's media type chooses the reader
  // ("application/json" only); any failure throws BodyBindingError with the
  // reader's message (position, member and kind, never body text), which the
  // engine answers with 500.
  template <class T>
  T BindBody() const {
    CheckBodyContentType();
    try {
      return body_.Bind<T>();
    } catch (const JsonBindError& e) {
      throw BodyBindingError(e.what());
    }
  }

  template <class T>
  void RenderJson(const T& value) {
    reply_.contentType = kJsonContentType;
    reply_.body = DumpJson(corvan::RenderJson(value));
    if (!resoconto_) return;
    if constexpr (std::is_base_of_v<TResponse, T>) {
      resoconto_->status = EtichettaStatus(value.Status);
      resoconto_->messaggio = value.Messaggio;
    } else {
      DallaRisposta(reply_, *resoconto_);
    }
  }

  void RenderText(std::string text) {
    reply_.contentType = kTextContentType;
    reply_.body = std::move(text);
    if (resoconto_) resoconto_->status = "none";
  }

 private:
  void CheckBodyContentType() const;

  const WebRequest& request_;
  const JsonBody& body_;
  WebReply& reply_;
  RegistroLogin& registro_;
  RequestReport* resoconto_;
};

}  // namespace corvan
