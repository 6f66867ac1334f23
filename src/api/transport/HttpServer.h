#pragma once
// The transport of a listener: an acceptor and a bounded pool of threads
// (WorkPool) that read and write every connection without blocking and run
// the site's Serve(): the thread that has read a whole request serves it and
// writes its reply, having first left others free for the connections'
// bytes. A connection holds no thread while it waits for a request, while its
// request trickles in, or between requests; it holds a thread only while its
// site serves it.
//
// What any one client can take is bounded (see FrontDoorLimits and
// Connection.h): connections per address, header bytes, body bytes, the time
// a request may take to arrive from its first byte, the memory of all
// requests together, and the requests at once (Admission). Every refusal
// closes its connection and writes one log line.
//
// The site must outlive the server, and must stay alive until the process
// ends when Stop() has left a stuck request running (see Stop).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "api/transport/Admission.h"
#include "api/transport/FrontDoorLimits.h"
#include "api/transport/WorkPool.h"

namespace boost::asio {
class io_context;
}

namespace corvan::transport {

class Connection;
class Site;

// A listener that cannot listen: an address that is not one, a port that
// cannot be bound.
class ListenError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ServerOptions {
  FrontDoorLimits limits;
  // The most bytes of a request's header: request line, fields and the empty
  // line that ends them.
  long long maxHeaderBytes = 16 * 1024;
  // The largest body read; 0: bodies are never read (a request announcing
  // one is served and its connection closed after the reply).
  long long maxBodyBytes = 0;
  int initialAdmission = 1024;
  int servingAdmission = 4096;
  // Threads always left free of actions, for the connections' bytes (shared
  // out among the I/O contexts, at least one each).
  int ioThreads = 2;
  // Threads that may run actions at once, besides those (shared out among
  // the I/O contexts).
  int workThreads = 128;
  // I/O contexts, each with its own threads, the connections spread over
  // them; 0: one per processor, up to 4.
  int contexts = 0;
  // Seconds an open connection may wait for its next request.
  int keepAliveSeconds = 15;
  // The value of the Server field of every reply.
  std::string serverName = "CorvanTermSrv";
};

// What the connections of one server share; they keep it alive.
struct ServerState {
  explicit ServerState(ServerOptions o);

  const ServerOptions options;
  Site* site = nullptr;
  // The I/O contexts (set by Start()) and the threads of each: a connection
  // is read, served and written by the threads of one of them only, so a
  // thread finds the next ready connection without the others' queue.
  std::vector<boost::asio::io_context*> contexts;
  std::vector<std::unique_ptr<WorkPool>> pools;
  RequestMemory memory;
  Admission admission;
  AddressBound perAddress;
  std::atomic<bool> stopping{false};
  std::atomic<int> waiting{0};  // connections holding no thread, waiting for or reading a request

  std::mutex lock;  // guards `open`
  std::set<Connection*> open;

  // Threads running an action now, in all the pools.
  int Busy() const;
};

class HttpServer {
 public:
  HttpServer(Site& site, std::uint16_t port, ServerOptions options);
  // Stop() with the default waits.
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds and listens (the backlog is the system's most), and starts the I/O
  // threads. Throws ListenError with the reason when the address is not one
  // or the port cannot be bound.
  void Start();
  // A bounded stop. At once: stops accepting and frees the port; a request
  // whose body is still arriving is answered 503 and never runs, and so is
  // one that arrives afterwards on an open connection; connections close
  // after their current reply. Then gives the requests in flight up to
  // `attesa` to finish; if some are still running, calls `onWaitExpired`
  // (when set) and gives them up to `dopoAnnullamento` more. Then closes every
  // connection left and returns. Work threads still stuck are not waited for:
  // they are left to process exit with what they use (the server's state, its
  // I/O context), which is then never freed. Calling it again does nothing.
  // True when every request ended (also when the server was not running).
  bool Stop(std::chrono::milliseconds attesa, std::chrono::milliseconds dopoAnnullamento,
            const std::function<void()>& onWaitExpired = {});

  std::uint16_t Port() const { return port_; }
  int InFlight() const { return state_->admission.InFlight(); }
  long long HeldBytes() const { return state_->memory.Used(); }
  int OpenConnections() const;
  int WaitingConnections() const { return state_->waiting.load(); }
  int BusyThreads() const { return state_->Busy(); }

  class Acceptor;

 private:
  std::uint16_t port_;
  std::shared_ptr<ServerState> state_;
  std::vector<std::unique_ptr<boost::asio::io_context>> contexts_;
  // Keep the I/O threads running while no connection has an operation
  // pending (all of them at work), until Stop().
  std::vector<std::shared_ptr<void>> keepRunning_;
  std::shared_ptr<Acceptor> acceptor_;
  bool started_ = false;
  bool stopped_ = false;
  bool allEnded_ = true;
};

// Marks an object left to the end of the process on purpose (what stuck work
// still uses): the leak checker of the sanitizer build counts it, and what it
// holds, as in use.
void LeftToProcessEnd(const void* object);

}  // namespace corvan::transport
