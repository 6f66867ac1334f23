#include "api/controllers/TCheckCaricoController.h"

#include "agents/checkcarico/TAgentCheckCarico.h"

namespace corvan {

Controller TCheckCaricoController::Routes() {
  using A = TAgentCheckCarico;
  return Controller{"TCheckCaricoController",
                    "/CheckCarico",
                    {OperazioneRotta<&A::IDDDT>("IDDDT", "/IDDDT"),
                     Scrivente(OperazioneRotta<&A::Barcode>("Barcode", "/Barcode"))}};
}

}  // namespace corvan
