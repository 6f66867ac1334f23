#pragma once
// The service's web module: builds the engine with the service's controllers,
// in their registration order, and owns it.
//
// One module serves every request: its engine is read-only after construction
// (the login registry guards itself), so request threads share it instead of
// each taking an instance from a pool.

#include <memory>

#include "api/engine/Engine.h"
#include "agents/user/RegistroLogin.h"

namespace corvan {

class TAppWebModule {
 public:
  TAppWebModule();
  TAppWebModule(const TAppWebModule&) = delete;
  TAppWebModule& operator=(const TAppWebModule&) = delete;

  Engine& FMVCEngine() { return *engine_; }
  RegistroLogin& Registro() { return registro_; }

  // The controllers of the service, in registration order.
  static RouteTable ServiceRoutes();

 private:
  RegistroLogin registro_;
  std::unique_ptr<Engine> engine_;
};

}  // namespace corvan
