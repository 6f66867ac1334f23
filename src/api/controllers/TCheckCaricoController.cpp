/*
 * Ties two agent operations, opening a delivery note and scanning its articles, to routes whose
 * helper also requires a company.
 */
#include "api/controllers/TCheckCaricoController.h"

#include "agents/checkcarico/TAgentCheckCarico.h"

namespace corvan {

Controller TCheckCaricoController::Routes() {
  using A = TAgentCheckCarico;
  // Barcode carries the Scrivente mark because its second scan confirms an article; IDDDT goes
  // without it.
  return Controller{"TCheckCaricoController",
                    "/CheckCarico",
                    {OperazioneRottaConDitta<&A::IDDDT>(
                         "IDDDT", "/IDDDT", "Opens an incoming delivery note for the goods-receipt check."),
                     Scrivente(OperazioneRottaConDitta<&A::Barcode>(
                         "Barcode", "/Barcode",
                         "Selects (first scan) or confirms (second scan) an article of the document."))}};
}

}  // namespace corvan
