// Feeds arbitrary bytes as a request body through the engine: the login check's
// member lookup, the body binding of a request with every member kind, and the
// rendering of what was bound. Any crash, sanitizer report or escaped exception
// is a finding; keep its input under fuzz/regressions/.
// The one-pass reading of the body is also checked against a full parse: a body
// it accepts must parse, and each top-level member must read as the same value.

#include <cstdint>
#include <string>
#include <vector>

#include "api/engine/Engine.h"
#include "agents/bodies/TRequest.h"
#include "agents/bodies/TResponse.h"

namespace {

using namespace corvan;

struct Nested {
  std::string Codice;
  std::int32_t Qta = 0;
  template <class V>
  void Fields(V& v) {
    v("Codice", Codice);
    v("Qta", Qta);
  }
};

struct EveryKind : TRequest {
  std::int64_t Grande = 0;
  double Reale = 0;
  bool Flag = false;
  Date Giorno;
  std::vector<std::string> Testi;
  std::vector<Nested> Righe;
  std::optional<Nested> Uno;
  template <class V>
  void Fields(V& v) {
    TRequest::Fields(v);
    v("Grande", Grande);
    v("Reale", Reale);
    v("Flag", Flag);
    v("Giorno", Giorno);
    v("Testi", Testi);
    v("Righe", Righe);
    v("Uno", Uno);
  }
};

struct EchoReply : TResponse {
  EveryKind Eco;
  template <class V>
  void Fields(V& v) {
    TResponse::Fields(v);
    v("Eco", Eco);
  }
};

class TFuzzController {
 public:
  void Echo(ActionContext& c) {
    EchoReply r;
    r.Eco = c.BindBody<EveryKind>();
    c.RenderJson(r);
  }
};

struct Setup {
  RegistroLogin registro;
  Engine engine{Routes(), registro};
  static RouteTable Routes() {
    RouteTable t;
    t.Add(Controller{"TFuzzController", "/fuzz",
                     {Action{"Echo", "POST", "/echo", "application/json", "", LoginCheck::UtenteId,
                             RunOn<TFuzzController, &TFuzzController::Echo>()}}});
    return t;
  }
  Setup() {
    // Every user code the fuzzer is likely to produce passes the check.
    for (int u = -2; u < 64; ++u) registro.Registra("127.0.0.1", u);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Setup setup;
  WebRequest request{.method = "POST",
                     .path = "/fuzz/echo",
                     .accept = "application/json",
                     .contentType = "application/json",
                     .body = std::string(reinterpret_cast<const char*>(data), size),
                     .clientAddress = "127.0.0.1"};
  WebReply reply;
  setup.engine.Handle(request, reply);
  if (reply.status != 200 && reply.status != 403 && reply.status != 500) __builtin_trap();

  JsonBody body(request.body);
  JsonValue whole = JsonValue::parse(request.body, nullptr, false);
  if (!body.Error()) {
    if (!whole.is_object()) __builtin_trap();
    for (const auto& [name, value] : whole.items()) {
      const JsonBody::Member* member = body.Find(name);
      if (member == nullptr || body.Parse(*member) != value) __builtin_trap();
    }
  } else if (body.Error()->find("parse error") != std::string::npos && !whole.is_discarded()) {
    __builtin_trap();
  }
  return 0;
}
