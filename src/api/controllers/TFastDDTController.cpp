#include "api/controllers/TFastDDTController.h"

#include "agents/fastddt/TAgentFastDDT.h"

namespace corvan {

Controller TFastDDTController::Routes() {
  using A = TAgentFastDDT;
  return Controller{
      "TFastDDTController",
      "/FastDDT",
      {Scrivente(OperazioneRotta<&A::InputDoc>("InputDoc", "/InputDoc")),
       Scrivente(OperazioneRotta<&A::InputArticolo>("InputArticolo", "/InputArticolo")),
       Scrivente(OperazioneRotta<&A::InputDocCreaDDT>("InputDocCreaDDT", "/InputDoc/CreaDDT")),
       Scrivente(OperazioneRotta<&A::InputArticoloModificaQuantita>("InputArticoloModificaQuantita",
                                                           "/InputArticolo/ModificaQuantita")),
       Scrivente(OperazioneRotta<&A::InputArticoloElimina>("InputArticoloElimina", "/InputArticolo/Elimina")),
       Scrivente(OperazioneRotta<&A::InputDocCheckPreScarico>("InputDocCheckPreScarico", "/InputDoc/CheckPreScarico")),
       OperazioneRotta<&A::InputDocCheckOrdInSospeso>("InputDocCheckOrdInSospeso", "/InputDoc/CheckOrdInSospeso")}};
}

}  // namespace corvan
