#include "api/controllers/TCheckCaricoController.h"

#include "agents/checkcarico/TCheckCarico.h"

namespace corvan {

Controller TCheckCaricoController::Routes() {
  using A = TCheckCarico;
  return Controller{"TCheckCaricoController",
                    "/CheckCarico",
                    {OperazioneWebConDitta<&A::IDDDT>("IDDDT", "/IDDDT"),
                     Scrivente(OperazioneWebConDitta<&A::Barcode>("Barcode", "/Barcode"))}};
}

}  // namespace corvan
