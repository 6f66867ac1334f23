/*
 * Publishes a single agent operation as a writing route that needs a company in the request.
 */
#include "api/controllers/TPosizArticoliController.h"

#include "agents/posizarticoli/TAgentPosizArticoli.h"

namespace corvan {

Controller TPosizArticoliController::Routes() {
  // Status "1" alone means the location was assigned, so a client must read Messaggio for the
  // other values.
  return Controller{"TPosizArticoliController",
                    "/PosizArticoli",
                    {Scrivente(OperazioneRottaConDitta<&TAgentPosizArticoli::AssegnaUbicazione>(
                        "AssegnaUbicazione", "/AssegnaUbicazione",
                        "Assigns a storage location to an article. Status \"1\" done, other values a question or a "
                        "refusal in Messaggio."))}};
}

}  // namespace corvan
