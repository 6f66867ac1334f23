#pragma once
#include "api/RouteTable.h"

namespace corvan {

// "/user": login against the user directory, the user's companies, and the
// company chosen, through TAgentVeltoUser; directory errors reach the web
// layer (500). The login action records a successful login in the registry.
class TVeltoUserController {
 public:
  static Controller Routes();

  void Login(ActionContext& context);  // POST /user/login, no login check
  // POST /user/ditte, checked on "UserId"; POST /user/settaDitta, checked on
  // "UtenteId".
};

}  // namespace corvan
