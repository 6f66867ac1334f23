#pragma once
#include "api/engine/RouteTable.h"

namespace corvan {

// "/Inventario": the stock count from the terminals. Every route consumes
// "application/json" only and runs one operation of a new TAgentInventario,
// whose failures answer Status "-1"; the reply always comes back with HTTP 200
// (Status "0", "1" or "-1"). A body that does not bind goes to the web
// layer's error reply and calls nothing. Routes: CheckConfigurazione,
// ScansioneBarcode, InfoArtSuppl, ConfermaQuantita, RiepilogoQtaOrd,
// StampaEtichetta (POST /Inventario/<name>).
class TInventarioController {
 public:
  static Controller Routes();
};

}  // namespace corvan
