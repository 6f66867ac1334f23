#pragma once
// The route table: controllers with a path, each with actions that declare a
// method, an action path, the media type they produce and (optionally) the one
// they consume. Built once at start-up and read-only afterwards, so it is
// shared by all request threads without a lock.

#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "agents/operazione/Operazione.h"
#include "agents/user/TAgentVeltoUser.h"
#include "api/engine/ActionContext.h"
#include "api/engine/JsonSchema.h"
#include "api/engine/WebExchange.h"

namespace corvan {

// Which body member names the user whose login the route requires.
enum class LoginCheck { None, UserId, UtenteId };

struct Action {
  std::string name;      // for the log
  std::string method;    // "GET" or "POST"
  std::string path;      // action path, e.g. "/login"
  std::string produces;  // "application/json" or "text/plain"
  std::string consumes;  // empty: any Content-Type reaches the action
  LoginCheck login = LoginCheck::UtenteId;
  // Creates the controller, runs the action, frees the controller.
  std::function<void(ActionContext&)> run;
  // The action writes to a database: it accepts an "Idempotency-Key" header
  // (KeyedRequest), so a terminal may send it again safely.
  bool scrive = false;
  // What the API description (docs/api.yaml) says of the route beside the
  // fields above: what it does, in a sentence; its request and reply classes
  // (a JSON route); the fixed texts it may answer with as text/plain.
  std::string summary;
  RouteBodies bodies;
  std::vector<std::string> plainTexts;
};

// `action`, marked as one that writes.
inline Action Scrivente(Action action) {
  action.scrive = true;
  return action;
}

struct Controller {
  std::string name;
  std::string path;  // e.g. "/user"
  std::vector<Action> actions;
};

class RouteTable {
 public:
  void Add(Controller controller);

  struct Match {
    const Controller* controller = nullptr;
    const Action* action = nullptr;
    explicit operator bool() const { return action != nullptr; }
  };

  // The first action, in registration order, whose method, path (without
  // regard to case), Accept and consumed Content-Type fit the request.
  Match Find(const WebRequest& request) const;

  const std::vector<Controller>& Controllers() const { return controllers_; }

 private:
  std::vector<Controller> controllers_;
};

// Makes an Action::run that creates a T for the request and calls one member.
template <class T, void (T::*Member)(ActionContext&)>
std::function<void(ActionContext&)> RunOn() {
  return [](ActionContext& context) {
    T controller;
    (controller.*Member)(context);
  };
}

// The usual action of a warehouse route: POST, produces "application/json",
// consumes `consumes` (empty: any Content-Type), and runs member `Member` of a
// new T. Login is checked on `login`.
template <class T, void (T::*Member)(ActionContext&)>
Action JsonPost(std::string name, std::string path, LoginCheck login = LoginCheck::UtenteId,
                std::string consumes = {}) {
  return Action{std::move(name), "POST", std::move(path), "application/json", std::move(consumes), login,
                RunOn<T, Member>()};
}

// --- Warehouse operations ---
// Every warehouse route binds its body, calls one operation of a new agent and
// renders the reply. How its failures are answered is the operation's own
// opening (AperturaOperazione::fallimento, run by the operation frame): Status
// "-1" with the failure's text (HTTP 200), or the failure reaching the web
// layer (HTTP 500 with the reason), a body without company then answered with
// the bare text "Ditta mancante" before anything opens. A body that does not
// bind reaches the web layer on every route. Each maker takes the route's
// name, its action path and its summary (a sentence saying what it does, for
// the API description), and keeps the operation's request and reply classes
// for the description.

namespace rotte {

// The agent, request and reply types of an operation `Reply (Agente::*)(Request&)`.
template <class M>
struct Operazione;
template <class A, class Reply, class Request>
struct Operazione<Reply (A::*)(Request&)> {
  using Agente = A;
  using Richiesta = std::remove_const_t<Request>;
  using Risposta = Reply;
};

template <auto Op>
void Esegui(ActionContext& context) {
  using O = Operazione<decltype(Op)>;
  auto request = context.BindBody<typename O::Richiesta>();
  typename O::Agente agente;
  try {
    context.RenderJson((agente.*Op)(request));
  } catch (const ErroreDittaMancante&) {
    context.RenderText(kDittaMancante);
  }
}

// The same for an operation `Reply (Agente::*)(Request&, const Chiamante&)`
// that needs to know who calls.
template <class M>
struct OperazioneDelChiamante;
template <class A, class Reply, class Request>
struct OperazioneDelChiamante<Reply (A::*)(Request&, const Chiamante&)> {
  using Agente = A;
  using Richiesta = std::remove_const_t<Request>;
  using Risposta = Reply;
};

template <auto Op>
void EseguiPerChiamante(ActionContext& context) {
  using O = OperazioneDelChiamante<decltype(Op)>;
  const auto request = context.BindBody<typename O::Richiesta>();
  typename O::Agente agente;
  context.RenderJson((agente.*Op)(request, Chiamante{context.Request().clientAddress, context.Registro()}));
}

// A POST route of one operation, with what the API description tells of it.
template <class O>
Action Post(std::string name, std::string path, std::string summary, LoginCheck login, std::string consumes,
            std::function<void(ActionContext&)> run) {
  Action action{std::move(name), "POST", std::move(path), "application/json", std::move(consumes), login,
                std::move(run)};
  action.summary = std::move(summary);
  action.bodies = BodiesOf<typename O::Richiesta, typename O::Risposta>();
  return action;
}

}  // namespace rotte

// As OperazioneRotta, for an operation that is told who calls (Chiamante).
template <auto Op>
Action OperazioneDelChiamante(std::string name, std::string path, std::string summary,
                              LoginCheck login = LoginCheck::UtenteId) {
  return rotte::Post<rotte::OperazioneDelChiamante<decltype(Op)>>(std::move(name), std::move(path),
                                                                   std::move(summary), login, {},
                                                                   rotte::EseguiPerChiamante<Op>);
}

// POST, produces "application/json", consumes `consumes` (empty: any
// Content-Type reaches the action).
template <auto Op>
Action OperazioneRotta(std::string name, std::string path, std::string summary,
                       LoginCheck login = LoginCheck::UtenteId, std::string consumes = {}) {
  return rotte::Post<rotte::Operazione<decltype(Op)>>(std::move(name), std::move(path), std::move(summary), login,
                                                      std::move(consumes), rotte::Esegui<Op>);
}

// As OperazioneRotta, for an operation whose opening answers a body without
// company with the bare text "Ditta mancante": the API description lists it.
template <auto Op>
Action OperazioneRottaConDitta(std::string name, std::string path, std::string summary,
                               LoginCheck login = LoginCheck::UtenteId) {
  Action action = OperazioneRotta<Op>(std::move(name), std::move(path), std::move(summary), login);
  action.plainTexts = {kDittaMancante};
  return action;
}

}  // namespace corvan
