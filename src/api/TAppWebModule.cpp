/*
 * Builds the engine from the controllers' route tables; a further controller is reachable only
 * after its own Add in ServiceRoutes.
 */
#include "api/TAppWebModule.h"

#include "api/controllers/TConnessioneController.h"

namespace corvan {

RouteTable TAppWebModule::ServiceRoutes() {
  RouteTable routes;
  routes.Add(TConnessioneController::Routes());
  return routes;
}

TAppWebModule::TAppWebModule() : engine_(std::make_unique<Engine>(ServiceRoutes(), registro_)) {}

}  // namespace corvan
