#pragma once
#include "api/engine/RouteTable.h"

namespace corvan {

// "/user": login against the user directory (its throttle and registry are
// the agent's), the user's companies, and the company chosen, through
// TAgentVeltoUser; directory errors reach the web layer (500).
class TVeltoUserController {
 public:
  static Controller Routes();
};

}  // namespace corvan
