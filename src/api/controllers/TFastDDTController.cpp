/*
 * Builds the route table that ties seven TAgentFastDDT operations to their paths, each operation
 * passed as a member pointer in a template argument.
 */
#include "api/controllers/TFastDDTController.h"

#include "agents/fastddt/TAgentFastDDT.h"

namespace corvan {

Controller TFastDDTController::Routes() {
  using A = TAgentFastDDT;
  // Action names are flat while paths are nested: InputDocCreaDDT is served at
  // /FastDDT/InputDoc/CreaDDT, so a name cannot be derived by copying its path.
  return Controller{
      "TFastDDTController",
      "/FastDDT",
      {OperazioneStatus<&A::InputDoc>("InputDoc", "/InputDoc"),
       OperazioneStatus<&A::InputArticolo>("InputArticolo", "/InputArticolo"),
       OperazioneStatus<&A::InputDocCreaDDT>("InputDocCreaDDT", "/InputDoc/CreaDDT"),
       OperazioneStatus<&A::InputArticoloModificaQuantita>("InputArticoloModificaQuantita",
                                                           "/InputArticolo/ModificaQuantita"),
       OperazioneStatus<&A::InputArticoloElimina>("InputArticoloElimina", "/InputArticolo/Elimina"),
       OperazioneStatus<&A::InputDocCheckPreScarico>("InputDocCheckPreScarico", "/InputDoc/CheckPreScarico"),
       OperazioneStatus<&A::InputDocCheckOrdInSospeso>("InputDocCheckOrdInSospeso", "/InputDoc/CheckOrdInSospeso")}};
}

}  // namespace corvan
