#pragma once
// The HTTP listener: POCO's TCP server with connections of our own that read
// each request (refusing oversized or late ones), admit a bounded number of
// requests at once and hand them to the engine.
//
// A connection holds a thread only while a request of it is being read past
// its headers, handled or answered. A connection that waits (for its first
// request, between requests, or while the headers of a request trickle in)
// sits in the waiting room: one thread watches all of them, looking at the
// bytes that have arrived without taking them (the kernel keeps them), and
// hands a connection to a thread of the pool once a whole header has arrived.
// A waiting connection thus costs a socket and a small record, not a thread
// with its stack and buffers.
//
// What any one client can take is bounded:
// - open connections per client address (`connectionsPerAddress`); one more
//   from that address is closed at once, other addresses are served.
//   Connections from a trusted proxy (`trustedProxies`) carry many terminals
//   and are not counted per address;
// - the bytes of a request's header (kMaxHeaderBytes): a header that has not
//   ended within them is answered 431 and its connection closed. A header
//   handed to a thread is charged to the request memory below until its
//   request ends;
// - the time a request may take to arrive, headers and body, counted from its
//   first byte (`requestDeadline`), however slowly the bytes trickle in; a
//   request that misses it is answered 408 when a reply can still be written
//   and its connection is closed. An idle connection is closed after the
//   keep-alive time;
// - the bytes that requests hold in memory, all requests together
//   (`bodyBudgetBytes`): headers as above, and a body counted as it grows,
//   never reserved from its declared length; a declared length that does not
//   fit what is left is answered 503 at once, unread, and so is a body that
//   grows past it;
// - requests at once: admission starts at 1024 and becomes 4096 once the first
//   request has been served; a request beyond the bound is answered 503.
// Every refusal closes its connection and writes one log line.
//
// The client address of a request is the peer's, except that from a trusted
// proxy it is the one the proxy forwards in X-Forwarded-For (see
// IndirizzoClient.h); the login registry, its check and the login throttle
// see that address. The per-address bound above applies to peers.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace Poco::Net {
class TCPServer;
class ServerSocket;
}
namespace Poco {
class ThreadPool;
}

namespace corvan {

class Engine;
class ParametriServizio;

// What the listener allows each client; the defaults are the service's.
struct FrontDoorLimits {
  static constexpr long long kDefaultBudgetMiB = 64;
  static constexpr int kDefaultDeadlineSeconds = 20;
  static constexpr int kDefaultConnectionsPerAddress = 128;

  long long bodyBudgetBytes = kDefaultBudgetMiB * 1024 * 1024;
  std::chrono::milliseconds requestDeadline{kDefaultDeadlineSeconds * 1000};
  int connectionsPerAddress = kDefaultConnectionsPerAddress;
  // The local address to listen on; empty: all local addresses (IPv6 and IPv4).
  std::string address;
  // Peers whose X-Forwarded-For names the client (the common form of
  // IndirizzoNormale); empty: none, the header is never believed.
  std::vector<std::string> trustedProxies;
  // Entries of the proxies' setting that are not addresses; logged once when
  // the listener starts.
  std::vector<std::string> notProxies;

  // From the service settings: "MemoriaRichieste" (MiB), "AttesaRichiesta"
  // (seconds), "ConnessioniPerIndirizzo", "Indirizzo" and "ProxyFidati". A
  // value missing, not a number or out of range takes the default.
  static FrontDoorLimits FromSettings(const ParametriServizio& settings);
};
class Osservatorio;

class HttpListener {
 public:
  static constexpr int kBacklog = 200;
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

  // Binds and listens; throws Poco::Net::NetException when the port cannot be
  // bound (for instance when another process listens on it) and
  // Poco::Net::InvalidAddressException when the address is not one.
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
  void Osserva(std::shared_ptr<Osservatorio> osservatorio) { shared_->osservatorio = std::move(osservatorio); }

  // Requests admitted and not yet answered.
  int InFlight() const { return shared_->inFlight.load(); }
  // Bytes that request bodies and headers on threads hold now.
  long long BodyBytes() const { return shared_->bodyBytes.load(); }
  // Connections open now (refused ones excluded), waiting or served.
  int OpenConnections() const;
  // Connections in the waiting room now (holding no thread).
  int WaitingConnections() const;
  // Threads of the listener's pool busy now (accepting or serving).
  int BusyThreads() const;

  // The bound port (useful when constructed with port 0).
  std::uint16_t Port() const { return port_; }

  class Link;
  class WaitingRoom;
  // Shared with the connections and request handlers, which keep it alive
  // while they run.
  struct Shared {
    Engine* engine = nullptr;
    FrontDoorLimits limits;
    std::atomic<int> inFlight{0};
    std::atomic<int> limit{kInitialAdmission};
    int servingLimit = kServingAdmission;
    std::atomic<bool> stopping{false};
    std::atomic<long long> bodyBytes{0};

    std::mutex lock;  // guards what follows
    std::map<std::string, int> perAddress;
    std::set<std::string> refusedLogged;  // addresses whose refusal was logged
    std::set<Link*> open;
    std::shared_ptr<Osservatorio> osservatorio;  // may be null; set before Start()
    // Set by Start(); closed (its links dropped) by Stop().
    std::shared_ptr<WaitingRoom> room;
  };

 private:
  std::uint16_t port_;
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<Poco::Net::ServerSocket> socket_;
  std::unique_ptr<Poco::ThreadPool> pool_;
  std::unique_ptr<Poco::Net::TCPServer> server_;
};

}  // namespace corvan
