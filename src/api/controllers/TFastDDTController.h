#pragma once
#include "api/engine/RouteTable.h"

namespace corvan {

// "/FastDDT": the fast delivery note from the terminals. The routes declare
// no consumed type: a body of another type reaches the action and fails in
// binding. Each route runs one operation of a new TAgentFastDDT, whose
// failures answer Status "-1"; the reply comes back with HTTP 200 and Status
// "1", "2" or "-1". A body that does not bind (a fractional quantity, one
// beyond 32 bits, a member of the wrong kind) goes to the web layer's error
// reply and calls nothing. Routes: InputDoc, InputDoc/CreaDDT,
// InputDoc/CheckPreScarico, InputDoc/CheckOrdInSospeso, InputArticolo,
// InputArticolo/ModificaQuantita, InputArticolo/Elimina.
class TFastDDTController {
 public:
  static Controller Routes();
};

}  // namespace corvan
