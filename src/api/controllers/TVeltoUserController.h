#pragma once
#include "api/RouteTable.h"

namespace corvan {

// "/user": login against the user directory, the user's companies, and the
// company chosen. Each action asks a settings object of its own on the
// service's parameters file; directory errors reach the web layer (500).
class TVeltoUserController {
 public:
  static Controller Routes();

  void Login(ActionContext& context);        // POST /user/login, no login check
  void ElencoDitte(ActionContext& context);  // POST /user/ditte, checked on "UserId"
  void SettaDitta(ActionContext& context);   // POST /user/settaDitta, checked on "UtenteId"
};

}  // namespace corvan
