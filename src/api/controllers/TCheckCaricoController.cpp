#include "api/controllers/TCheckCaricoController.h"

#include "agents/checkcarico/TCheckCarico.h"

namespace corvan {

Controller TCheckCaricoController::Routes() {
  return Controller{"TCheckCaricoController",
                    "/CheckCarico",
                    {JsonPost<TCheckCaricoController, &TCheckCaricoController::IDDDT>("IDDDT", "/IDDDT"),
                     JsonPost<TCheckCaricoController, &TCheckCaricoController::Barcode>("Barcode", "/Barcode")}};
}

void TCheckCaricoController::IDDDT(ActionContext& context) {
  auto request = context.BindBody<TCheckCaricoIDDDTRequest>();
  if (request.Ditta.empty()) return context.RenderText(kDittaMancante);
  context.RenderJson(TCheckCarico(request).IDDDT(request));
}

void TCheckCaricoController::Barcode(ActionContext& context) {
  auto request = context.BindBody<TCheckCaricoBarcodeRequest>();
  if (request.Ditta.empty()) return context.RenderText(kDittaMancante);
  context.RenderJson(TCheckCarico(request).Barcode(request));
}

}  // namespace corvan
