#include "api/controllers/TInventarioController.h"

#include "agents/inventory/TAgentInventario.h"

namespace corvan {

Controller TInventarioController::Routes() {
  using A = TAgentInventario;
  constexpr const char* kJson = "application/json";
  return Controller{"TInventarioController",
                    "/Inventario",
                    {OperazioneRotta<&A::CheckConfigurazione>("CheckConfigurazione", "/CheckConfigurazione", LoginCheck::UtenteId, kJson),
                     OperazioneRotta<&A::ScansioneBarcode>("ScansioneBarcode", "/ScansioneBarcode", LoginCheck::UtenteId, kJson),
                     OperazioneRotta<&A::InfoArtSuppl>("InfoArtSuppl", "/InfoArtSuppl", LoginCheck::UtenteId, kJson),
                     Scrivente(OperazioneRotta<&A::ConfermaQuantita>("ConfermaQuantita", "/ConfermaQuantita", LoginCheck::UtenteId, kJson)),
                     OperazioneRotta<&A::RiepilogoQtaOrd>("RiepilogoQtaOrd", "/RiepilogoQtaOrd", LoginCheck::UtenteId, kJson),
                     Scrivente(OperazioneRotta<&A::StampaEtichetta>("StampaEtichetta", "/StampaEtichetta", LoginCheck::UtenteId, kJson))}};
}

}  // namespace corvan
