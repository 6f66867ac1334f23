#include "app/Service.h"

#include <sys/resource.h>

#include <cstdio>
#include <iostream>
#include <memory>

#include "api/HttpListener.h"
#include "api/TAppWebModule.h"
#include "app/Console.h"
#include "app/StampantiDiSistema.h"
#include "base/ErrorTypeName.h"
#include "base/ExePath.h"
#include "base/ParametriServizio.h"
#include "base/ServiceLog.h"
#include "config/ConsoleOperatorDesk.h"
#include "Version.h"

namespace corvan {

std::string VersionText() {
  char text[64];
  std::snprintf(text, sizeof text, "v%d.%d.%d build %d", CORVAN_VERSION_MAJOR, CORVAN_VERSION_MINOR,
                CORVAN_VERSION_RELEASE, CORVAN_VERSION_BUILD);
  return text;
}

std::uint16_t ReadPort(const std::filesystem::path& folder) {
  constexpr long long kDefault = 8080;
  long long port = ParametriServizio(folder / kFileParametriServizio).Intero("Porta", kDefault);
  return (port >= 0 && port <= 65535) ? static_cast<std::uint16_t>(port) : kDefault;
}

namespace {

// Every open terminal connection holds a descriptor; the usual soft limit of
// 1024 would cap the service well below its thread pool.
void RaiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

// Stops accepting and frees the port at once; requests in flight get a bounded
// time, after which the database work they are stuck in is cancelled.
void FermaServizio(std::unique_ptr<HttpListener>& listener) noexcept {
  if (!listener) return;
  try {
    listener->Stop();
  } catch (const std::exception& e) {
    ServiceLog().error("Stopping the listener failed: %s", ErrorMessage(e));
  }
  listener.reset();
}

}  // namespace

int RunService() {
  const auto folder = ServiceFolder();
  RaiseDescriptorLimit();
  try {
    OpenServiceLog(folder / "logs");
    auto desk = std::make_shared<ConsoleOperatorDesk>(AttesaOperatore(), &std::cout);
    SetOperatorDesk(desk);
    InstallaStampantiDiSistema();
    // The module (and its engine) is made before the listener and so goes
    // after it: however this block is left, the listener has stopped calling
    // the engine before the engine is destroyed.
    TAppWebModule module;
    std::unique_ptr<HttpListener> listener;
    std::uint16_t port = ReadPort(folder);

    std::cout << "** DMVCFramework Server ** build 3.2.2-nitrogen\n"
              << "MerolixSrv " << VersionText() << "\n"
              << "Starting HTTP Server on port " << port << std::endl;

    listener = std::make_unique<HttpListener>(module.FMVCEngine(), port);
    listener->Start();
    ServiceLog().information("Server started on port %hu", port);
    std::cout << "Press ESC to stop the server" << std::endl;

    WaitForEscape([&desk](char c) { return desk->Feed(c); });
    FermaServizio(listener);
    ServiceLog().information("Server stopped");
  } catch (const std::exception& e) {
    std::string message = ErrorMessage(e);
    ServiceLog().error("%s: %s", ErrorTypeName(e), message);
    std::cout << ErrorTypeName(e) << ": " << message << std::endl;
  }
  CloseServiceLog();
  return 0;
}

}  // namespace corvan
