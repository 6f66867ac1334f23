#include "api/controllers/TInventarioController.h"

#include "agents/inventory/TAgentInventario.h"

namespace corvan {

Controller TInventarioController::Routes() {
  using A = TAgentInventario;
  constexpr const char* kJson = "application/json";
  return Controller{"TInventarioController",
                    "/Inventario",
                    {OperazioneStatus<&A::CheckConfigurazione>(
                         "CheckConfigurazione", "/CheckConfigurazione",
                         "Checks that the inventory is configured for the user.", kJson),
                     OperazioneStatus<&A::ScansioneBarcode>("ScansioneBarcode", "/ScansioneBarcode",
                                                            "Looks an article up by barcode, with its information.",
                                                            kJson),
                     OperazioneStatus<&A::InfoArtSuppl>(
                         "InfoArtSuppl", "/InfoArtSuppl",
                         "Stock, location, open orders, last sale and earlier counts of an article.", kJson),
                     Scrivente(OperazioneStatus<&A::ConfermaQuantita>(
                         "ConfermaQuantita", "/ConfermaQuantita",
                         "Logs a count, books the stock adjustment and recalculates the article's progressives.",
                         kJson)),
                     OperazioneStatus<&A::RiepilogoQtaOrd>("RiepilogoQtaOrd", "/RiepilogoQtaOrd",
                                                           "Open customer and supplier orders of an article.", kJson),
                     Scrivente(OperazioneStatus<&A::StampaEtichetta>(
                         "StampaEtichetta", "/StampaEtichetta", "Prints article labels on the user's label printer.",
                         kJson))}};
}

}  // namespace corvan
