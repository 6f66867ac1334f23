#pragma once
// The HTTP listener: a POCO HTTPServer on all local addresses that reads each
// request body (refusing oversized ones), admits a bounded number of requests
// at once and hands them to the engine.
//
// Connections are served on threads of the server's pool, one thread per open
// connection; there is no limit on connections other than the pool's size.
// Admission starts at 1024 requests at once and becomes 4096 once the first
// request has been served; a request beyond the bound is answered 503. A
// request is admitted before its body is read, so the memory held by bodies is
// bounded by the admitted requests times the body limit.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace Poco::Net {
class HTTPServer;
class ServerSocket;
}
namespace Poco {
class ThreadPool;
}

namespace corvan {

class Engine;
class Osservatorio;

class HttpListener {
 public:
  static constexpr int kBacklog = 200;
  static constexpr int kInitialAdmission = 1024;
  static constexpr int kServingAdmission = 4096;

  static constexpr std::chrono::milliseconds kAttesaArresto{10000};
  static constexpr std::chrono::milliseconds kAttesaDopoAnnullamento{2000};

  // `engine` must outlive the listener, and must stay alive until the process
  // ends when Stop() has left a stuck request running (see Stop). The
  // admission bounds are those above unless a test gives smaller ones.
  HttpListener(Engine& engine, std::uint16_t port, int initialAdmission = kInitialAdmission,
               int servingAdmission = kServingAdmission);
  // Stop() with the default waits.
  ~HttpListener();
  HttpListener(const HttpListener&) = delete;
  HttpListener& operator=(const HttpListener&) = delete;

  // Binds and listens; throws Poco::Net::NetException when the port cannot be
  // bound (for instance when another process listens on it).
  void Start();
  // A bounded stop. At once: stops accepting and frees the port; requests that
  // arrive afterwards on open connections are answered 503, and connections
  // close after their current reply. Then gives the requests in flight up to
  // `attesa` to finish; if some are still running, calls alAttesaScaduta (when
  // set) and gives them up to `dopoAnnullamento` more. Then aborts every
  // connection left and returns. Threads of requests still stuck are not
  // waited for: they are left to process exit, and what they use (the
  // server's threads and objects, the admission count) is never freed.
  // Calling it again does nothing.
  void Stop(std::chrono::milliseconds attesa = kAttesaArresto,
            std::chrono::milliseconds dopoAnnullamento = kAttesaDopoAnnullamento);

  // Called by Stop(), on its thread, when the grace time has run out with
  // requests still in flight: the place to cancel their database operations.
  // Set it before Stop(); it must not throw.
  std::function<void()> alAttesaScaduta;

  // Observation of every request (metrics, access log, request id); set
  // before Start(). The listener keeps the observer alive.
  void Osserva(std::shared_ptr<Osservatorio> osservatorio) { admission_->osservatorio = std::move(osservatorio); }

  // Requests admitted and not yet answered.
  int InFlight() const { return admission_->inFlight.load(); }

  // The bound port (useful when constructed with port 0).
  std::uint16_t Port() const { return port_; }

  // Shared with the request handlers, which keep it alive while they run.
  struct Admission {
    std::atomic<int> inFlight{0};
    std::atomic<int> limit{kInitialAdmission};
    int servingLimit = kServingAdmission;
    std::atomic<bool> stopping{false};
    std::shared_ptr<Osservatorio> osservatorio;  // may be null
  };

 private:
  Engine& engine_;
  std::uint16_t port_;
  std::shared_ptr<Admission> admission_;
  std::unique_ptr<Poco::Net::ServerSocket> socket_;
  std::unique_ptr<Poco::ThreadPool> pool_;
  std::unique_ptr<Poco::Net::HTTPServer> server_;
};

}  // namespace corvan
