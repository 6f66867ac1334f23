#pragma once
#include "api/RouteTable.h"

namespace corvan {

// "/FastDDT": the fast delivery note from the terminals. The routes declare
// no consumed type: a body of another type reaches the action and fails in
// binding. Each action binds its body, calls one operation of a new
// TAgentFastDDT and renders the reply, which comes back with HTTP 200 and
// Status "1", "2" or "-1". A body that does not bind (a fractional quantity,
// one beyond 32 bits, a member of the wrong kind) goes to the web layer's
// error reply and calls nothing.
class TFastDDTController {
 public:
  static Controller Routes();

  void InputDoc(ActionContext& context);                       // POST /FastDDT/InputDoc
  void InputArticolo(ActionContext& context);                  // POST /FastDDT/InputArticolo
  void InputDocCreaDDT(ActionContext& context);                // POST /FastDDT/InputDoc/CreaDDT
  void InputArticoloModificaQuantita(ActionContext& context);  // POST /FastDDT/InputArticolo/ModificaQuantita
  void InputArticoloElimina(ActionContext& context);           // POST /FastDDT/InputArticolo/Elimina
  void InputDocCheckPreScarico(ActionContext& context);        // POST /FastDDT/InputDoc/CheckPreScarico
  void InputDocCheckOrdInSospeso(ActionContext& context);      // POST /FastDDT/InputDoc/CheckOrdInSospeso
};

}  // namespace corvan
