#pragma once
// The administration listener, apart from the terminals' port: health for the
// supervisor and the load balancer ("/salute/vivo", "/salute/pronto"),
// Prometheus metrics ("/metrics") and the status page ("/", with the data it
// refreshes from "/stato.json"). It serves GET and HEAD on the web layer's
// transport, with an acceptor, bounds and a small pool of work threads of its
// own, so a busy terminal port never starves it and it never takes threads
// from the terminals; the request deadlines are the terminals', so clients
// that trickle bytes hold no thread and cannot blind the health checks.
//
// On loopback a request must name this machine in Host (the listen address or
// "localhost"): a foreign name is refused with 421, so a web page cannot reach
// the pages through a name rebound to loopback.
//
// On a loopback address it asks for nothing. On any other address every
// request must carry HTTP basic authentication (any user name) whose password
// matches the "PasswordStato" hash; without that setting the listener refuses
// to start there. Failed tries are throttled by client address.
//
// The observer must outlive the listener.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "api/transport/FrontDoorLimits.h"

namespace corvan {

namespace transport {
class HttpServer;
}

class Observer;
class ServiceSettings;
class Throttle;

class AdminListener {
 public:
  struct Settings {
    std::uint16_t port = 0;               // "PortaAmministrazione"; 0: off unless portaLibera
    bool anyPort = false;                 // "PortaAmministrazione=auto": any free port
    std::string address = "127.0.0.1";  // "IndirizzoAmministrazione"
    std::string hashPassword;             // "PasswordStato"
    std::string version;                  // shown on the page
    // How long the readiness probe may take.
    std::chrono::milliseconds probeWait{3000};
    // The deadlines and bounds of the terminals' listener ("AttesaRichiesta",
    // "ConnessioniPerIndirizzo", "MemoriaRichieste", capped): slow clients
    // cannot hold the health checks. Its own address; no proxies.
    FrontDoorLimits limits;
  };
  // The settings of section "CONFIG". "PortaAmministrazione" missing, or out
  // of range, is the terminals' port + 1 (so that two processes with their own
  // ports never clash), and off when the terminals' port is 0 (any free one)
  // or 65535; "0" is off; "auto" is any free port.
  static Settings Read(const ServiceSettings& parametri, std::uint16_t portaTerminali);

  // `rallentatore` null: an AddressThrottle.
  AdminListener(Observer& osservatorio, Settings impostazioni,
                std::shared_ptr<Throttle> rallentatore = nullptr);
  ~AdminListener();
  AdminListener(const AdminListener&) = delete;
  AdminListener& operator=(const AdminListener&) = delete;

  // Binds and listens. Throws std::runtime_error with the reason when it cannot: an address that is not an IP address, a
  // non-loopback address without a valid "PasswordStato", a port in use.
  void Start();
  // Stops accepting and ends the connections; waits at most a few seconds.
  void Stop();

  // The bound port (useful when started on port 0).
  std::uint16_t Port() const { return port_; }

  struct State;  // shared with the request handlers
  class Pages;

 private:
  std::shared_ptr<State> state_;
  std::uint16_t port_ = 0;
  std::unique_ptr<Pages> pages_;
  std::unique_ptr<transport::HttpServer> server_;
};

}  // namespace corvan
