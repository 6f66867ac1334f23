#pragma once
// The administration listener, apart from the terminals' port: health for the
// supervisor and the load balancer ("/salute/vivo", "/salute/pronto"),
// Prometheus metrics ("/metrics") and the status page ("/", with the data it
// refreshes from "/stato.json"). It serves only GET, on a small pool of its
// own threads, so a busy terminal port never starves it and it never takes
// threads from the terminals.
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

namespace Poco::Net {
class HTTPServer;
}

namespace corvan {

class Osservatorio;
class ParametriServizio;
class Rallentatore;

class AdminListener {
 public:
  struct Impostazioni {
    std::uint16_t porta = 8081;            // "PortaAmministrazione"; 0: off
    std::string indirizzo = "127.0.0.1";  // "IndirizzoAmministrazione"
    std::string hashPassword;             // "PasswordStato"
    std::string versione;                 // shown on the page
    // How long the readiness probe may take.
    std::chrono::milliseconds attesaSonda{3000};
  };
  // The settings of section "CONFIG"; a port out of range reads as the default.
  static Impostazioni Leggi(const ParametriServizio& parametri);

  // `rallentatore` null: a RallentatoreSemplice.
  AdminListener(Osservatorio& osservatorio, Impostazioni impostazioni,
                std::shared_ptr<Rallentatore> rallentatore = nullptr);
  ~AdminListener();
  AdminListener(const AdminListener&) = delete;
  AdminListener& operator=(const AdminListener&) = delete;

  // Binds and listens. Throws std::runtime_error (or Poco's network error) with
  // the reason when it cannot: an address that is not an IP address, a
  // non-loopback address without a valid "PasswordStato", a port in use.
  void Start();
  // Stops accepting and ends the connections; waits at most a few seconds.
  void Stop();

  // The bound port (useful when started on port 0).
  std::uint16_t Port() const { return porta_; }

  struct Stato;  // shared with the request handlers

 private:
  std::shared_ptr<Stato> stato_;
  std::uint16_t porta_ = 0;
  std::unique_ptr<Poco::Net::HTTPServer> server_;
};

}  // namespace corvan
