#pragma once
#include "api/engine/RouteTable.h"

namespace corvan {

// "/PosizArticoli": assigning a storage location to an article in the user's
// current warehouse (POST /PosizArticoli/AssegnaUbicazione). A request
// without company is answered with the bare text "Ditta mancante"; other
// failures reach the web layer.
class TPosizArticoliController {
 public:
  static Controller Routes();
};

}  // namespace corvan
