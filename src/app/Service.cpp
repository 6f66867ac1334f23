#include "app/Service.h"

#include <malloc.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>

#include "api/engine/HttpListener.h"
#include "api/engine/TAppWebModule.h"
#include "base/console/Console.h"
#include "base/console/HeadlessDesk.h"
#include "app/Operations.h"
#include "app/StopSignals.h"
#include "app/SystemPrinters.h"
#include "base/ErrorTypeName.h"
#include "base/ExePath.h"
#include "base/ServiceSettings.h"
#include "base/ServiceLog.h"
#include "base/console/ConsoleOperatorDesk.h"
#include "db/pool/AttachmentPool.h"
#include "db/Database.h"
#include "Version.h"

namespace corvan {

const char* const kUsoAvvio =
    "Usage: corvantermsrv [--servizio | --hash-password | --help | --version]\n"
    "  (none)           run on this terminal, reading ParametriCorvanTerm.ini beside the executable; ESC stops it\n"
    "  --servizio       run without a console (systemd); SIGTERM or SIGINT stops it\n"
    "  --hash-password  print the PasswordStato hash of a password: asked twice on a terminal, otherwise the\n"
    "                   first line of standard input\n"
    "  --help           print this text\n"
    "  --version        print the version\n";

std::optional<ModoAvvio> LeggiModoAvvio(int argc, const char* const* argv) {
  if (argc <= 1) return ModoAvvio::Console;
  if (argc != 2) return std::nullopt;
  const std::string_view arg = argv[1];
  if (arg == "--servizio") return ModoAvvio::Servizio;
  if (arg == "--hash-password") return ModoAvvio::HashPassword;
  if (arg == "--help") return ModoAvvio::Aiuto;
  if (arg == "--version") return ModoAvvio::Versione;
  return std::nullopt;
}

std::string VersionText() {
  char text[64];
  std::snprintf(text, sizeof text, "v%d.%d.%d build %d", CORVAN_VERSION_MAJOR, CORVAN_VERSION_MINOR,
                CORVAN_VERSION_RELEASE, CORVAN_VERSION_BUILD);
  return text;
}

std::uint16_t ReadPort(const std::filesystem::path& folder) {
  constexpr long long kDefault = 8080;
  long long port = ServiceSettings(folder / kServiceSettingsFile).Integer("Porta", kDefault);
  return (port >= 0 && port <= 65535) ? static_cast<std::uint16_t>(port) : kDefault;
}

namespace {

// Request bodies are the service's large allocations. Mapped on their own
// (above 128 KiB) they go back to the system as soon as they are freed, so the
// resident memory follows the bodies in flight, which the listener bounds;
// glibc's adaptive threshold would instead keep freed bodies in its arenas,
// one set per thread group, well beyond that bound.
void KeepLargeBuffersMapped() {
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  mallopt(M_ARENA_MAX, 4);
}

// Every open terminal connection holds a descriptor; the usual soft limit of
// 1024 would cap the service well below its thread pool.
void RaiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

// Detaches the kept attachments on a thread of its own, waited for at most
// kAttesaStacco: a Firebird server that does not answer holds a detach without
// end. False when the thread had not finished by then; it is left to the end of
// the process, which closes its connections.
constexpr std::chrono::milliseconds kAttesaStacco{1000};

bool StaccaConnessioniTenute() noexcept {
  try {
    auto fatto = std::make_shared<std::promise<void>>();
    std::future<void> fine = fatto->get_future();
    std::thread filo([fatto] {
      AttachmentPool::Global().DetachAll();
      fatto->set_value();
    });
    if (fine.wait_for(kAttesaStacco) == std::future_status::ready) {
      filo.join();
      return true;
    }
    filo.detach();
  } catch (const std::exception& e) {
    ServiceLog().error("Detaching the kept attachments failed: %s", ErrorMessage(e));
  }
  ServiceLog().error("The kept attachments were not detached within %ld ms (the database server does not answer)",
                     static_cast<long>(kAttesaStacco.count()));
  return false;
}

// Stops the listener when the block that owns it is left, however it is left
// (ESC, a stop signal, or a console that can no longer be read while terminals
// work): the port is freed at once, requests in flight get a bounded time, then
// the database work they are stuck in is cancelled, and their attachments
// closed if the server does not answer. The module is made before the
// listener, and requests still stuck after all that keep it: it is then never
// destroyed, and the process ends without running its destructors, as it does
// when the kept attachments could not be detached in time.
class Arresto {
 public:
  Arresto(std::unique_ptr<TAppWebModule>& module, std::unique_ptr<HttpListener>& listener)
      : module_(module), listener_(listener) {}
  ~Arresto() { Ferma(); }
  Arresto(const Arresto&) = delete;
  Arresto& operator=(const Arresto&) = delete;

  void Ferma() noexcept {
    if (!listener_) return;
    try {
      listener_->Stop();
    } catch (const std::exception& e) {
      ServiceLog().error("Stopping the listener failed: %s", ErrorMessage(e));
    }
    if (listener_->InFlight() > 0) {
      ServiceLog().error("%d requests still running after the stop", listener_->InFlight());
      incompleto_ = true;
      (void)listener_.release();
      (void)module_.release();
      // The idle attachments go now; those of the stuck requests as they come back.
      StaccaConnessioniTenute();
      return;
    }
    listener_.reset();
    // Every request is over: no attachment is kept past the stop.
    if (!StaccaConnessioniTenute()) incompleto_ = true;
  }
  bool Incompleto() const { return incompleto_; }

 private:
  std::unique_ptr<TAppWebModule>& module_;
  std::unique_ptr<HttpListener>& listener_;
  bool incompleto_ = false;
};

}  // namespace

bool EseguiConGuardia(std::ostream& out, const std::function<void()>& corpo) {
  try {
    corpo();
    return true;
  } catch (const std::exception& e) {
    const std::string tipo = ErrorTypeName(e);
    const std::string message = ErrorMessage(e);
    ServiceLog().error("%s: %s", tipo, message);
    out << tipo << ": " << message << std::endl;
  } catch (...) {
    const std::string tipo = CurrentErrorTypeName();
    ServiceLog().error("%s: Unknown error", tipo);
    out << tipo << ": Unknown error" << std::endl;
  }
  return false;
}

int RunService(ModoAvvio modo) {
  const bool servizio = modo == ModoAvvio::Servizio;
  bool incompleto = false;
  // Every step, the very first ones included, runs inside the guard: a failure
  // anywhere ends in the console error line, never in std::terminate.
  std::optional<StopSignals> segnali;
  const bool riuscito = EseguiConGuardia(std::cout, [&] {
    // Before any thread starts, so that every thread inherits the blocked mask.
    segnali.emplace();
    if (servizio) {
      // Standard output is a pipe to the journal: if its reader goes away, a
      // write must fail, not end the service.
      std::signal(SIGPIPE, SIG_IGN);
    }
    const auto folder = ServiceFolder();
    RaiseDescriptorLimit();
    KeepLargeBuffersMapped();
    OpenServiceLog(folder / "logs");
    std::shared_ptr<ConsoleOperatorDesk> desk;
    if (servizio) {
      SetOperatorDesk(std::make_shared<HeadlessDesk>(std::cout));
    } else {
      desk = std::make_shared<ConsoleOperatorDesk>(AttesaOperatore(), &std::cout);
      SetOperatorDesk(desk);
    }
    InstallSystemPrinters();
    // Requests keep their attachments between them ("RiusoConnessioni").
    AttachmentPool::Global().SwitchOn();
    // SIGHUP lets them all go: the idle ones now, those in use when their
    // request ends.
    segnali->OnHangup([] {
      ServiceLog().information("SIGHUP: the kept database attachments are released");
      AttachmentPool::Global().DetachAll();
    });
    auto module = std::make_unique<TAppWebModule>();
    Operations operazioni(folder / "logs", *module, VersionText());  // metrics, access log, administration
    std::unique_ptr<HttpListener> listener;
    Arresto arresto(module, listener);
    std::uint16_t port = ReadPort(folder);
    const FrontDoorLimits limits = FrontDoorLimits::FromSettings(ServiceSettings(folder / kServiceSettingsFile));

    std::cout << "** DMVCFramework Server ** build 3.2.2-nitrogen\n"
              << "MerolixSrv " << VersionText() << std::endl;
    // The port line comes before the listener binds, so that a port in use
    // shows which; with "Porta=0" (any free port) it comes once the port is
    // bound, with that port: how a caller learns it.
    if (port != 0) std::cout << "Starting HTTP Server on port " << port << std::endl;

    listener = std::make_unique<HttpListener>(module->FMVCEngine(), port, limits);
    listener->onWaitExpired = [] { Database::CancelOperationsInFlight(); };
    listener->Osserva(operazioni.Osservatore());  // metrics, access log, request ids
    listener->Start();
    if (port == 0) {
      port = listener->Port();
      std::cout << "Starting HTTP Server on port " << port << std::endl;
    }
    ServiceLog().information("Server started on port %hu", port);
    operazioni.AvviaAmministrazione(port);
    // Without a console the line goes to the journal, where a key means nothing.
    if (servizio)
      std::cout << "Server started on port " << port << std::endl;
    else
      std::cout << "Press ESC to stop the server" << std::endl;

    try {
      // Without a console only a signal stops; on a console ESC or a signal.
      if (servizio || !WaitForEscape([&desk](char c) { return desk->Feed(c); }, segnali->Descriptor())) {
        const int segnale = segnali->Wait();
        ServiceLog().information("Stop requested by %s", std::string(StopSignals::Name(segnale)));
      }
    } catch (...) {
      arresto.Ferma();
      incompleto = arresto.Incompleto();
      throw;
    }
    arresto.Ferma();
    incompleto = arresto.Incompleto();
    ServiceLog().information("Server stopped");
  });
  if (segnali) segnali->EndHangup();
  CloseServiceLog();
  const int codice = (servizio && !riuscito) ? 1 : 0;
  if (incompleto) {
    // Requests still hold the engine and the database layer: leave now rather
    // than destroy what they use.
    std::cout.flush();
    std::_Exit(codice);
  }
  return codice;
}

}  // namespace corvan
