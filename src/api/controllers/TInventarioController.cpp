/*
 * Maps six stock count operations to routes that share one login rule and one accepted media type.
 * The engine first matches path and Content-Type, then looks up the body's UtenteId together with
 * the caller's address, and only then runs the operation, which binds the body. The two operations
 * with lasting effects also pass through the Idempotency-Key handling.
 */
#include "api/controllers/TInventarioController.h"

#include "agents/inventory/TAgentInventario.h"

namespace corvan {

Controller TInventarioController::Routes() {
  using A = TAgentInventario;
  // Passed to every route: a body of another type finds no route and gets 404, instead of reaching
  // the binding and failing there with 500.
  constexpr const char* kJson = "application/json";
  // StampaEtichetta is marked Scrivente like ConfermaQuantita: a repeated request would print the
  // labels again, just as a repeated count would book again.
  return Controller{"TInventarioController",
                    "/Inventario",
                    {OperazioneRotta<&A::CheckConfigurazione>(
                         "CheckConfigurazione", "/CheckConfigurazione",
                         "Checks that the inventory is configured for the user.", LoginCheck::UtenteId, kJson),
                     OperazioneRotta<&A::ScansioneBarcode>("ScansioneBarcode", "/ScansioneBarcode",
                                                           "Looks an article up by barcode, with its information.",
                                                           LoginCheck::UtenteId, kJson),
                     OperazioneRotta<&A::InfoArtSuppl>(
                         "InfoArtSuppl", "/InfoArtSuppl",
                         "Stock, location, open orders, last sale and earlier counts of an article.",
                         LoginCheck::UtenteId, kJson),
                     Scrivente(OperazioneRotta<&A::ConfermaQuantita>(
                         "ConfermaQuantita", "/ConfermaQuantita",
                         "Logs a count, books the stock adjustment and recalculates the article's progressives.",
                         LoginCheck::UtenteId, kJson)),
                     OperazioneRotta<&A::RiepilogoQtaOrd>("RiepilogoQtaOrd", "/RiepilogoQtaOrd",
                                                          "Open customer and supplier orders of an article.",
                                                          LoginCheck::UtenteId, kJson),
                     Scrivente(OperazioneRotta<&A::StampaEtichetta>(
                         "StampaEtichetta", "/StampaEtichetta", "Prints article labels on the user's label printer.",
                         LoginCheck::UtenteId, kJson))}};
}

}  // namespace corvan
