#pragma once
// The route table: controllers with a path, each with actions that declare a
// method, an action path, the media type they produce and (optionally) the one
// they consume. Built once at start-up and read-only afterwards, so it is
// shared by all request threads without a lock.

#include <functional>
#include <string>
#include <vector>

#include "api/ActionContext.h"
#include "api/WebExchange.h"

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
};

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

}  // namespace corvan
