#include "api/controllers/TPosizArticoliController.h"

#include "agents/posizarticoli/TAgentPosizArticoli.h"

namespace corvan {

Controller TPosizArticoliController::Routes() {
  return Controller{"TPosizArticoliController",
                    "/PosizArticoli",
                    {Scrivente(OperazioneRotta<&TAgentPosizArticoli::AssegnaUbicazione>("AssegnaUbicazione",
                                                                               "/AssegnaUbicazione"))}};
}

}  // namespace corvan
