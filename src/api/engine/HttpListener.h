#pragma once
// The terminals' listener: the web layer's transport (transport/HttpServer.h)
// serving the engine. Each request passes through the observer (metrics,
// access log, request id) and reaches the engine with its body read whole.
//
// What any one client can take is bounded (see transport/FrontDoorLimits.h):
// connections per address (a trusted proxy is not counted), the header's
// bytes (kMaxHeaderBytes, 431), a body's bytes (kMaxRequestBodyBytes, 413),
// the time a request may take to arrive from its first byte (408), the bytes
// all requests hold (503), and the requests at once: admission starts at
// 1024 and becomes 4096 once the first request has been served (503). Every
// refusal closes its connection and writes one log line.
//
// The client address of a request is the peer's, except that from a trusted
// proxy it is the one the proxy forwards in X-Forwarded-For (see
// ResolveClientAddress.h); a header from a trusted proxy that is not a plain list
// of addresses is answered 400. The login registry, its check and the login
// throttle see that address. The per-address bound applies to peers.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "api/transport/FrontDoorLimits.h"

namespace corvan {

namespace transport {
class HttpServer;
}

class Engine;
class Observer;

class HttpListener {
 public:
  static constexpr int kInitialAdmission = 1024;
  static constexpr int kServingAdmission = 4096;
  // Seconds an open connection may wait for its next request.
  static constexpr int kKeepAliveSeconds = 15;
  // The most bytes of a request's header: request line, fields and the empty
  // line that ends them. A terminal's header is a few hundred bytes.
  static constexpr long long kMaxHeaderBytes = 16 * 1024;

  static constexpr std::chrono::milliseconds kAttesaArresto{10000};
  static constexpr std::chrono::milliseconds kAttesaDopoAnnullamento{2000};

  // `engine` must outlive the listener, and must stay alive until the process
  // ends when Stop() has left a stuck request running (see Stop). The
  // admission bounds are those above unless a test gives smaller ones.
  HttpListener(Engine& engine, std::uint16_t port, int initialAdmission = kInitialAdmission,
               int servingAdmission = kServingAdmission, FrontDoorLimits limits = {});
  HttpListener(Engine& engine, std::uint16_t port, FrontDoorLimits limits)
      : HttpListener(engine, port, kInitialAdmission, kServingAdmission, std::move(limits)) {}
  // Stop() with the default waits.
  ~HttpListener();
  HttpListener(const HttpListener&) = delete;
  HttpListener& operator=(const HttpListener&) = delete;

  // Binds and listens; throws transport::ListenError when the port cannot be
  // bound (for instance when another process listens on it) or the address
  // is not one. Port 0 binds any free port (see Port()).
  void Start();
  // A bounded stop (see transport::HttpServer::Stop): at once the port is
  // freed, a request whose body is still arriving is answered 503 and never
  // runs; the requests in flight get `attesa`, then onWaitExpired is called
  // and they get `dopoAnnullamento` more. Calling it again does nothing.
  void Stop(std::chrono::milliseconds attesa = kAttesaArresto,
            std::chrono::milliseconds dopoAnnullamento = kAttesaDopoAnnullamento);

  // Called by Stop(), on its thread, when the grace time has run out with
  // requests still in flight: the place to cancel their database operations.
  // Set it before Stop(); it must not throw.
  std::function<void()> onWaitExpired;

  // Observation of every request (metrics, access log, request id); set
  // before Start(). The listener keeps the observer alive.
  void Osserva(std::shared_ptr<Observer> osservatorio);

  // Requests admitted and not yet answered.
  int InFlight() const;
  // Bytes that requests (headers, bodies, bytes read and not yet parsed) hold now.
  long long BodyBytes() const;
  // Connections open now (refused ones excluded), waiting or served.
  int OpenConnections() const;
  // Connections waiting for or reading a request now (holding no thread).
  int WaitingConnections() const;
  // Work threads running a request now.
  int BusyThreads() const;

  // The bound port (useful when constructed with port 0).
  std::uint16_t Port() const;

  class Terminals;

 private:
  std::unique_ptr<Terminals> site_;
  std::unique_ptr<transport::HttpServer> server_;
  bool leftRunning_ = false;  // Stop() left stuck requests running
};

}  // namespace corvan
