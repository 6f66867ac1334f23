/*
 * Maps seven operations of one agent to routes, each built from a member pointer, a name, a path
 * and a summary. The engine matches a request to an entry, and for those marked as writing it puts
 * the Idempotency-Key handling around the run. No login check or media type is passed here, so the
 * defaults of OperazioneRotta apply.
 */
#include "api/controllers/TFastDDTController.h"

#include "agents/fastddt/TAgentFastDDT.h"

namespace corvan {

Controller TFastDDTController::Routes() {
  using A = TAgentFastDDT;
  // InputDocCheckPreScarico is marked Scrivente although it is called a check, because it may
  // rebuild the pre-movements. Only InputDocCheckOrdInSospeso, a plain search, is left unmarked.
  return Controller{
      "TFastDDTController",
      "/FastDDT",
      {Scrivente(OperazioneRotta<&A::InputDoc>(
           "InputDoc", "/InputDoc", "Opens a customer order by its barcode and attaches it to a delivery note.")),
       Scrivente(OperazioneRotta<&A::InputArticolo>(
           "InputArticolo", "/InputArticolo", "Moves one scanned article from the order into the delivery note.")),
       Scrivente(OperazioneRotta<&A::InputDocCreaDDT>(
           "InputDocCreaDDT", "/InputDoc/CreaDDT",
           "Creates a new delivery note for the order instead of today's open one.")),
       Scrivente(OperazioneRotta<&A::InputArticoloModificaQuantita>(
           "InputArticoloModificaQuantita", "/InputArticolo/ModificaQuantita",
           "Sets the delivered quantity of an article.")),
       Scrivente(OperazioneRotta<&A::InputArticoloElimina>("InputArticoloElimina", "/InputArticolo/Elimina",
                                                           "Removes an article from the delivery note.")),
       Scrivente(OperazioneRotta<&A::InputDocCheckPreScarico>(
           "InputDocCheckPreScarico", "/InputDoc/CheckPreScarico",
           "Checks the delivery note's stock pre-movements and rebuilds them where they differ.")),
       OperazioneRotta<&A::InputDocCheckOrdInSospeso>("InputDocCheckOrdInSospeso", "/InputDoc/CheckOrdInSospeso",
                                                      "Looks for another pending order of the customer.")}};
}

}  // namespace corvan
