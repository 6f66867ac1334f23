#pragma once
// What an action sees of its request: the body binding rule, the reply
// rendering, the caller's address and the login registry. Created by the engine
// for one request; references stay valid only while the action runs.

#include <string>
#include <string_view>

#include "api/HttpError.h"
#include "api/JsonForm.h"
#include "api/RegistroLogin.h"
#include "api/WebExchange.h"

namespace corvan {

// The media type of a Content-Type or Accept value: the text before the first
// "," and the first ";", without surrounding blanks.
std::string_view MediaType(std::string_view headerValue);

class ActionContext {
 public:
  ActionContext(const WebRequest& request, WebReply& reply, RegistroLogin& registro)
      : request_(request), reply_(reply), registro_(registro) {}

  const WebRequest& Request() const { return request_; }
  RegistroLogin& Registro() { return registro_; }

  // Reads the body as a T: the Content-Type's media type chooses the reader
  // ("application/json" only); any failure throws BodyBindingError with the
  // reader's message, which the engine answers with 500.
  template <class T>
  T BindBody() const {
    CheckBodyContentType();
    try {
      return BindJson<T>(request_.body);
    } catch (const JsonBindError& e) {
      throw BodyBindingError(e.what());
    }
  }

  template <class T>
  void RenderJson(const T& value) {
    reply_.contentType = kJsonContentType;
    reply_.body = DumpJson(corvan::RenderJson(value));
  }

  void RenderText(std::string text) {
    reply_.contentType = kTextContentType;
    reply_.body = std::move(text);
  }

 private:
  void CheckBodyContentType() const;

  const WebRequest& request_;
  WebReply& reply_;
  RegistroLogin& registro_;
};

}  // namespace corvan
