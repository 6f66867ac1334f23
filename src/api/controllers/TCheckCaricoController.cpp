#include "api/controllers/TCheckCaricoController.h"

#include "agents/checkcarico/TCheckCarico.h"

namespace corvan {

Controller TCheckCaricoController::Routes() {
  using A = TCheckCarico;
  return Controller{"TCheckCaricoController",
                    "/CheckCarico",
                    {OperazioneWebConDitta<&A::IDDDT>("IDDDT", "/IDDDT",
                                                       "Opens an incoming delivery note for the goods-receipt check."),
                     Scrivente(OperazioneWebConDitta<&A::Barcode>(
                         "Barcode", "/Barcode",
                         "Selects (first scan) or confirms (second scan) an article of the document."))}};
}

}  // namespace corvan
