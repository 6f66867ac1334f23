#include "api/controllers/TPosizArticoliController.h"

#include "agents/posizarticoli/TPosizArticoli.h"

namespace corvan {

Controller TPosizArticoliController::Routes() {
  return Controller{"TPosizArticoliController",
                    "/PosizArticoli",
                    {JsonPost<TPosizArticoliController, &TPosizArticoliController::AssegnaUbicazione>(
                        "AssegnaUbicazione", "/AssegnaUbicazione")}};
}

void TPosizArticoliController::AssegnaUbicazione(ActionContext& context) {
  auto request = context.BindBody<TPosizArticoliAssegnaUbicazioneRequest>();
  if (request.Ditta.empty()) return context.RenderText(kDittaMancante);
  context.RenderJson(TPosizArticoli(request).AssegnaUbicazione(request));
}

}  // namespace corvan
