#pragma once
#include "api/engine/RouteTable.h"

namespace corvan {

// "/connessione": lets a terminal check that the service is reachable. It reads
// and tests nothing else, so it answers whatever the state of the databases.
class TConnessioneController {
 public:
  static Controller Routes();

  // GET /connessione/TestConnessioneCorvanLink -> "CorvanLinkRestDemo01"
  void TestConnessioneCorvanLink(ActionContext& context);
};

}  // namespace corvan
