#pragma once
#include "api/engine/RouteTable.h"

namespace corvan {

// "/CheckCarico": the goods-receipt check (POST /CheckCarico/IDDDT and
// /CheckCarico/Barcode). A request without company is answered with the bare
// text "Ditta mancante"; database errors reach the web layer.
class TCheckCaricoController {
 public:
  static Controller Routes();
};

}  // namespace corvan
