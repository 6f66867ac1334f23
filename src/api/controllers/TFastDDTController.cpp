#include "api/controllers/TFastDDTController.h"

#include "agents/fastddt/TAgentFastDDT.h"

namespace corvan {

Controller TFastDDTController::Routes() {
  using A = TAgentFastDDT;
  return Controller{
      "TFastDDTController",
      "/FastDDT",
      {Scrivente(OperazioneStatus<&A::InputDoc>("InputDoc", "/InputDoc")),
       Scrivente(OperazioneStatus<&A::InputArticolo>("InputArticolo", "/InputArticolo")),
       Scrivente(OperazioneStatus<&A::InputDocCreaDDT>("InputDocCreaDDT", "/InputDoc/CreaDDT")),
       Scrivente(OperazioneStatus<&A::InputArticoloModificaQuantita>("InputArticoloModificaQuantita",
                                                           "/InputArticolo/ModificaQuantita")),
       Scrivente(OperazioneStatus<&A::InputArticoloElimina>("InputArticoloElimina", "/InputArticolo/Elimina")),
       Scrivente(OperazioneStatus<&A::InputDocCheckPreScarico>("InputDocCheckPreScarico", "/InputDoc/CheckPreScarico")),
       OperazioneStatus<&A::InputDocCheckOrdInSospeso>("InputDocCheckOrdInSospeso", "/InputDoc/CheckOrdInSospeso")}};
}

}  // namespace corvan
