#include "api/controllers/TFastDDTController.h"

#include "agents/fastddt/TAgentFastDDT.h"

namespace corvan {
namespace {

template <void (TFastDDTController::*Member)(ActionContext&)>
Action Rotta(const char* nome, const char* percorso) {
  return JsonPost<TFastDDTController, Member>(nome, percorso);
}

// Binds the body as a Request, runs one agent operation, renders its reply.
template <class Request, class Reply>
void Esegui(ActionContext& context, Reply (TAgentFastDDT::*operazione)(Request&)) {
  auto request = context.BindBody<Request>();
  TAgentFastDDT agente;
  context.RenderJson((agente.*operazione)(request));
}

}  // namespace

Controller TFastDDTController::Routes() {
  using C = TFastDDTController;
  return Controller{"TFastDDTController",
                    "/FastDDT",
                    {Rotta<&C::InputDoc>("InputDoc", "/InputDoc"),
                     Rotta<&C::InputArticolo>("InputArticolo", "/InputArticolo"),
                     Rotta<&C::InputDocCreaDDT>("InputDocCreaDDT", "/InputDoc/CreaDDT"),
                     Rotta<&C::InputArticoloModificaQuantita>("InputArticoloModificaQuantita",
                                                              "/InputArticolo/ModificaQuantita"),
                     Rotta<&C::InputArticoloElimina>("InputArticoloElimina", "/InputArticolo/Elimina"),
                     Rotta<&C::InputDocCheckPreScarico>("InputDocCheckPreScarico", "/InputDoc/CheckPreScarico"),
                     Rotta<&C::InputDocCheckOrdInSospeso>("InputDocCheckOrdInSospeso", "/InputDoc/CheckOrdInSospeso")}};
}

void TFastDDTController::InputDoc(ActionContext& context) { Esegui(context, &TAgentFastDDT::InputDoc); }

void TFastDDTController::InputArticolo(ActionContext& context) { Esegui(context, &TAgentFastDDT::InputArticolo); }

void TFastDDTController::InputDocCreaDDT(ActionContext& context) {
  Esegui(context, &TAgentFastDDT::InputDocCreaDDT);
}

void TFastDDTController::InputArticoloModificaQuantita(ActionContext& context) {
  Esegui(context, &TAgentFastDDT::InputArticoloModificaQuantita);
}

void TFastDDTController::InputArticoloElimina(ActionContext& context) {
  Esegui(context, &TAgentFastDDT::InputArticoloElimina);
}

void TFastDDTController::InputDocCheckPreScarico(ActionContext& context) {
  Esegui(context, &TAgentFastDDT::InputDocCheckPreScarico);
}

void TFastDDTController::InputDocCheckOrdInSospeso(ActionContext& context) {
  Esegui(context, &TAgentFastDDT::InputDocCheckOrdInSospeso);
}

}  // namespace corvan
