#pragma once
// The HTTP listener: a POCO HTTPServer on all local addresses that reads each
// request body (refusing oversized ones), admits a bounded number of requests
// at once and hands them to the engine.
//
// Connections are served on threads of the server's pool, one thread per open
// connection; there is no limit on connections other than the pool's size.
// Admission starts at 1024 requests at once and becomes 4096 once the first
// request has been served; a request beyond the bound is answered 503.

#include <atomic>
#include <cstdint>
#include <memory>

namespace Poco::Net {
class HTTPServer;
}
namespace Poco {
class ThreadPool;
}

namespace corvan {

class Engine;

class HttpListener {
 public:
  static constexpr int kBacklog = 200;
  static constexpr int kInitialAdmission = 1024;
  static constexpr int kServingAdmission = 4096;

  // `engine` must outlive the listener. The admission bounds are those above
  // unless a test gives smaller ones.
  HttpListener(Engine& engine, std::uint16_t port, int initialAdmission = kInitialAdmission,
               int servingAdmission = kServingAdmission);
  // Stops the server and closes its open connections.
  ~HttpListener();
  HttpListener(const HttpListener&) = delete;
  HttpListener& operator=(const HttpListener&) = delete;

  // Binds and listens; throws Poco::Net::NetException when the port cannot be
  // bound (for instance when another process listens on it).
  void Start();
  // Stops accepting, aborts open connections and waits for their threads.
  void Stop();

  // The bound port (useful when constructed with port 0).
  std::uint16_t Port() const { return port_; }

  // Shared with the request handlers.
  struct Admission {
    std::atomic<int> inFlight{0};
    std::atomic<int> limit{kInitialAdmission};
    int servingLimit = kServingAdmission;
  };

 private:
  Engine& engine_;
  std::uint16_t port_;
  Admission admission_;
  std::unique_ptr<Poco::ThreadPool> pool_;
  std::unique_ptr<Poco::Net::HTTPServer> server_;
};

}  // namespace corvan
