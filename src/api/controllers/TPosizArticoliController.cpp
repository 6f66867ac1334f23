#include "api/controllers/TPosizArticoliController.h"

#include "agents/posizarticoli/TPosizArticoli.h"

namespace corvan {

Controller TPosizArticoliController::Routes() {
  return Controller{"TPosizArticoliController",
                    "/PosizArticoli",
                    {Scrivente(OperazioneWebConDitta<&TPosizArticoli::AssegnaUbicazione>("AssegnaUbicazione",
                                                                               "/AssegnaUbicazione"))}};
}

}  // namespace corvan
