#include "api/controllers/TInventarioController.h"

#include "agents/inventory/TAgentInventario.h"

namespace corvan {
namespace {

constexpr const char* kJson = "application/json";

template <void (TInventarioController::*Member)(ActionContext&)>
Action Rotta(const char* nome, const char* percorso) {
  return JsonPost<TInventarioController, Member>(nome, percorso, LoginCheck::UtenteId, kJson);
}

// Binds the body as a Request, runs one agent operation, renders its reply.
template <class Request, class Reply>
void Esegui(ActionContext& context, Reply (TAgentInventario::*operazione)(const Request&)) {
  const auto request = context.BindBody<Request>();
  TAgentInventario agente;
  context.RenderJson((agente.*operazione)(request));
}

}  // namespace

Controller TInventarioController::Routes() {
  return Controller{"TInventarioController",
                    "/Inventario",
                    {Rotta<&TInventarioController::CheckConfigurazione>("CheckConfigurazione", "/CheckConfigurazione"),
                     Rotta<&TInventarioController::ScansioneBarcode>("ScansioneBarcode", "/ScansioneBarcode"),
                     Rotta<&TInventarioController::InfoArtSuppl>("InfoArtSuppl", "/InfoArtSuppl"),
                     Rotta<&TInventarioController::ConfermaQuantita>("ConfermaQuantita", "/ConfermaQuantita"),
                     Rotta<&TInventarioController::RiepilogoQtaOrd>("RiepilogoQtaOrd", "/RiepilogoQtaOrd"),
                     Rotta<&TInventarioController::StampaEtichetta>("StampaEtichetta", "/StampaEtichetta")}};
}

void TInventarioController::CheckConfigurazione(ActionContext& context) {
  Esegui(context, &TAgentInventario::CheckConfigurazione);
}

void TInventarioController::ScansioneBarcode(ActionContext& context) {
  Esegui(context, &TAgentInventario::ScansioneBarcode);
}

void TInventarioController::InfoArtSuppl(ActionContext& context) { Esegui(context, &TAgentInventario::InfoArtSuppl); }

void TInventarioController::ConfermaQuantita(ActionContext& context) {
  Esegui(context, &TAgentInventario::ConfermaQuantita);
}

void TInventarioController::RiepilogoQtaOrd(ActionContext& context) {
  Esegui(context, &TAgentInventario::RiepilogoQtaOrd);
}

void TInventarioController::StampaEtichetta(ActionContext& context) {
  Esegui(context, &TAgentInventario::StampaEtichetta);
}

}  // namespace corvan
