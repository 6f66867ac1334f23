#pragma once
#include "api/RouteTable.h"

namespace corvan {

// "/CheckCarico": the goods-receipt check. A request without company is
// answered with the bare text "Ditta mancante"; database errors reach the web
// layer.
class TCheckCaricoController {
 public:
  static Controller Routes();

  void IDDDT(ActionContext& context);    // POST /CheckCarico/IDDDT
  void Barcode(ActionContext& context);  // POST /CheckCarico/Barcode
};

}  // namespace corvan
