#include "api/controllers/TPosizArticoliController.h"

#include "agents/posizarticoli/TPosizArticoli.h"
#include "api/controllers/CompanyDatabase.h"
#include "config/TKVBUser.h"

namespace corvan {

Controller TPosizArticoliController::Routes() {
  return Controller{"TPosizArticoliController",
                    "/PosizArticoli",
                    {Action{"AssegnaUbicazione", "POST", "/AssegnaUbicazione", "application/json", "",
                            LoginCheck::UtenteId,
                            RunOn<TPosizArticoliController, &TPosizArticoliController::AssegnaUbicazione>()}}};
}

void TPosizArticoliController::AssegnaUbicazione(ActionContext& context) {
  auto request = context.BindBody<TPosizArticoliAssegnaUbicazioneRequest>();
  if (request.Ditta.empty()) return context.RenderText("Ditta mancante");
  auto db = OpenCompanyDatabase(request.UtenteId, request.Ditta);

  std::string magazzino;
  {
    TKVBUser user;
    ApriUtenteCorrente(user, request.UtenteId, request.Ditta);
    magazzino = user.GetParamPelk("MagazzinoCorrente");
  }
  if (magazzino.empty()) magazzino = "0";
  context.RenderJson(TPosizArticoli(*db).AssegnaUbicazione(request, magazzino));
}

}  // namespace corvan
