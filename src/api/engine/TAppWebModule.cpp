#include "api/engine/TAppWebModule.h"

#include "agents/user/CondivisioneLogin.h"

#include "api/controllers/TCheckCaricoController.h"
#include "api/controllers/TConnessioneController.h"
#include "api/controllers/TFastDDTController.h"
#include "api/controllers/TInventarioController.h"
#include "api/controllers/TPosizArticoliController.h"
#include "api/controllers/TVeltoUserController.h"
#include "base/ServiceSettings.h"

namespace corvan {

RouteTable TAppWebModule::ServiceRoutes() {
  RouteTable routes;
  // Registration order of the service's controllers; the fast delivery note
  // and inventory controllers take their places as they arrive.
  routes.Add(TConnessioneController::Routes());
  routes.Add(TVeltoUserController::Routes());
  routes.Add(TFastDDTController::Routes());
  routes.Add(TPosizArticoliController::Routes());
  routes.Add(TInventarioController::Routes());
  routes.Add(TCheckCaricoController::Routes());
  return routes;
}

// The registry's bounds are read once, at start-up.
TAppWebModule::TAppWebModule()
    : registro_(RegistroLogin::Regole::Leggi(ServiceSettings::Read())),
      engine_(std::make_unique<Engine>(ServiceRoutes(), registro_)) {
  // Pairs kept in the turns database too: a terminal the balancer moves to
  // another process stays logged in.
  registro_.Condividi(std::make_shared<CondivisioneLogin>(registro_.Impostazioni()));
}

}  // namespace corvan
