#include "api/controllers/TCheckCaricoController.h"

#include "agents/checkcarico/TCheckCarico.h"
#include "api/controllers/CompanyDatabase.h"

namespace corvan {

Controller TCheckCaricoController::Routes() {
  return Controller{"TCheckCaricoController",
                    "/CheckCarico",
                    {Action{"IDDDT", "POST", "/IDDDT", "application/json", "", LoginCheck::UtenteId,
                            RunOn<TCheckCaricoController, &TCheckCaricoController::IDDDT>()},
                     Action{"Barcode", "POST", "/Barcode", "application/json", "", LoginCheck::UtenteId,
                            RunOn<TCheckCaricoController, &TCheckCaricoController::Barcode>()}}};
}

void TCheckCaricoController::IDDDT(ActionContext& context) {
  auto request = context.BindBody<TCheckCaricoIDDDTRequest>();
  if (request.Ditta.empty()) return context.RenderText("Ditta mancante");
  auto db = OpenCompanyDatabase(request.UtenteId, request.Ditta);
  context.RenderJson(TCheckCarico(*db).IDDDT(request));
}

void TCheckCaricoController::Barcode(ActionContext& context) {
  auto request = context.BindBody<TCheckCaricoBarcodeRequest>();
  if (request.Ditta.empty()) return context.RenderText("Ditta mancante");
  auto db = OpenCompanyDatabase(request.UtenteId, request.Ditta);
  context.RenderJson(TCheckCarico(*db).Barcode(request));
}

}  // namespace corvan
