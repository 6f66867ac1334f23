#include "api/controllers/TInventarioController.h"

#include "agents/inventory/TAgentInventario.h"

namespace corvan {

Controller TInventarioController::Routes() {
  using A = TAgentInventario;
  constexpr const char* kJson = "application/json";
  return Controller{"TInventarioController",
                    "/Inventario",
                    {OperazioneStatus<&A::CheckConfigurazione>("CheckConfigurazione", "/CheckConfigurazione", kJson),
                     OperazioneStatus<&A::ScansioneBarcode>("ScansioneBarcode", "/ScansioneBarcode", kJson),
                     OperazioneStatus<&A::InfoArtSuppl>("InfoArtSuppl", "/InfoArtSuppl", kJson),
                     Scrivente(OperazioneStatus<&A::ConfermaQuantita>("ConfermaQuantita", "/ConfermaQuantita", kJson)),
                     OperazioneStatus<&A::RiepilogoQtaOrd>("RiepilogoQtaOrd", "/RiepilogoQtaOrd", kJson),
                     Scrivente(OperazioneStatus<&A::StampaEtichetta>("StampaEtichetta", "/StampaEtichetta", kJson))}};
}

}  // namespace corvan
