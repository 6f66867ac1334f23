#pragma once
#include "api/RouteTable.h"

namespace corvan {

// "/Inventario": the stock count from the terminals. Every route consumes
// "application/json" only; each action binds its body, calls one operation of
// a new TAgentInventario and renders the reply, which always comes back with
// HTTP 200 (Status "0", "1" or "-1"). A body that does not bind goes to the
// web layer's error reply and calls nothing.
class TInventarioController {
 public:
  static Controller Routes();

  void CheckConfigurazione(ActionContext& context);  // POST /Inventario/CheckConfigurazione
  void ScansioneBarcode(ActionContext& context);     // POST /Inventario/ScansioneBarcode
  void InfoArtSuppl(ActionContext& context);         // POST /Inventario/InfoArtSuppl
  void ConfermaQuantita(ActionContext& context);     // POST /Inventario/ConfermaQuantita
  void RiepilogoQtaOrd(ActionContext& context);      // POST /Inventario/RiepilogoQtaOrd
  void StampaEtichetta(ActionContext& context);      // POST /Inventario/StampaEtichetta
};

}  // namespace corvan
