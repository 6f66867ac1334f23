#include "api/HttpListener.h"

#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequestImpl.h>
#include <Poco/Net/HTTPServerResponseImpl.h>
#include <Poco/Net/HTTPServerSession.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/TCPServer.h>
#include <Poco/Net/TCPServerConnection.h>
#include <Poco/Net/TCPServerConnectionFactory.h>
#include <Poco/ThreadPool.h>

#include <algorithm>
#include <sstream>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "api/Engine.h"
#include "api/admin/RichiestaOsservata.h"
#include "base/Misure.h"
#include "base/ErrorTypeName.h"
#include "base/ParametriServizio.h"
#include "base/ServiceLog.h"

namespace corvan {

FrontDoorLimits FrontDoorLimits::FromSettings(const ParametriServizio& settings) {
  FrontDoorLimits limits;
  const long long mib = settings.Intero("MemoriaRichieste", kDefaultBudgetMiB);
  if (mib >= 1 && mib <= 1024 * 1024) limits.bodyBudgetBytes = mib * 1024 * 1024;
  const long long seconds = settings.Intero("AttesaRichiesta", kDefaultDeadlineSeconds);
  if (seconds >= 1 && seconds <= 3600) limits.requestDeadline = std::chrono::seconds(seconds);
  const long long perAddress = settings.Intero("ConnessioniPerIndirizzo", kDefaultConnectionsPerAddress);
  if (perAddress >= 1 && perAddress <= 1000000) limits.connectionsPerAddress = static_cast<int>(perAddress);
  limits.address = settings.Testo("Indirizzo");
  return limits;
}

namespace {

using Clock = std::chrono::steady_clock;
using SharedPtr = std::shared_ptr<HttpListener::Shared>;

constexpr long long kMaxBodyKiB = kMaxRequestBodyBytes / 1024;
constexpr const char* kServerName = "CorvanTermSrv";

std::string TooLarge(int which) {
  return "Request size exceeded the max allowed size [" + std::to_string(kMaxBodyKiB) + " KiB] (" +
         std::to_string(which) + ")";
}

// A dual-stack socket shows IPv4 callers as ::ffff:a.b.c.d; they are known by
// their plain IPv4 form (the login registry, the throttle and the bounds).
std::string ClientAddress(const Poco::Net::SocketAddress& peer) {
  Poco::Net::IPAddress host = peer.host();
  if (host.family() == Poco::Net::IPAddress::IPv6 && host.isIPv4Mapped())
    host = Poco::Net::IPAddress(host.toString().substr(7));
  return host.toString();
}

// Thrown when a request's body stopped short because its deadline passed.
class RequestDeadlineMissed final : public Poco::TimeoutException {
 public:
  RequestDeadlineMissed() : Poco::TimeoutException("The request did not arrive within its time") {}
};

// The deadline of the request a connection is reading, counted from its first
// byte. The connection's thread begins and ends it; the listener's watch
// thread ends a connection whose deadline has passed (see HttpListener::Watch).
class ArrivalDeadline {
 public:
  void Begin(std::chrono::milliseconds attesa) {
    missed_ = false;
    until_ = (Clock::now() + attesa).time_since_epoch().count();
  }
  // The request has been read whole: the engine's time is not the client's.
  void End() { until_ = 0; }
  bool Passed(Clock::time_point now) const {
    const auto until = until_.load();
    return until != 0 && now.time_since_epoch().count() >= until;
  }
  void MarkMissed() { missed_ = true; }
  bool Missed() const { return missed_.load() || Passed(Clock::now()); }

 private:
  std::atomic<Clock::rep> until_{0};
  std::atomic<bool> missed_{false};
};

// Writes a reply straight to the socket, for the refusals given before a
// request object exists (the request's headers did not arrive in time).
void SendBare(Poco::Net::StreamSocket& socket, const WebReply& reply) {
  Poco::Net::HTTPResponse head(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(reply.status),
                               reply.reason.empty() ? std::string(StandardReason(reply.status)) : reply.reason);
  head.setContentType(reply.contentType);
  head.setContentLength64(static_cast<Poco::Int64>(reply.body.size()));
  head.setVersion(Poco::Net::HTTPMessage::HTTP_1_1);
  head.setKeepAlive(false);
  head.set("Server", kServerName);
  std::ostringstream out;
  head.write(out);
  out << reply.body;
  const std::string bytes = out.str();
  try {
    socket.setSendTimeout(Poco::Timespan(2, 0));
    socket.sendBytes(bytes.data(), static_cast<int>(bytes.size()));
  } catch (const Poco::Exception&) {
    // The client is gone or reads nothing: the connection closes anyway.
  }
}

void Send(Poco::Net::HTTPServerResponse& response, const WebReply& reply) {
  response.setStatus(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(reply.status));
  response.setReason(reply.reason.empty() ? std::string(StandardReason(reply.status)) : reply.reason);
  response.setContentType(reply.contentType);
  response.setContentLength64(static_cast<Poco::Int64>(reply.body.size()));
  response.send().write(reply.body.data(), static_cast<std::streamsize>(reply.body.size()));
}

// Bytes of the body budget taken by one request, given back when it ends.
class BudgetShare {
 public:
  explicit BudgetShare(std::atomic<long long>& used, long long budget) : used_(used), budget_(budget) {}
  ~BudgetShare() { used_.fetch_sub(held_); }
  BudgetShare(const BudgetShare&) = delete;
  BudgetShare& operator=(const BudgetShare&) = delete;

  long long Left() const { return budget_ - used_.load(); }
  // Takes `bytes` when they fit what is left; false otherwise.
  bool Take(long long bytes) {
    long long now = used_.load();
    do {
      if (now + bytes > budget_) return false;
    } while (!used_.compare_exchange_weak(now, now + bytes));
    held_ += bytes;
    return true;
  }
  // Takes `bytes` whatever is left (the allocator's rounding beyond an estimate).
  void Force(long long bytes) {
    used_.fetch_add(bytes);
    held_ += bytes;
  }
  void Give(long long bytes) {
    used_.fetch_sub(bytes);
    held_ -= bytes;
  }

 private:
  std::atomic<long long>& used_;
  long long budget_;
  long long held_ = 0;
};

// The smallest buffer of a body; the bytes a string holds outside itself.
constexpr size_t kFirstBodyBuffer = 16384;
size_t HeapBytes(const std::string& s) { return s.capacity() > std::string().capacity() ? s.capacity() : 0; }

class RequestHandler {
 public:
  RequestHandler(HttpListener::Shared& shared, ArrivalDeadline& deadline, std::string client)
      : shared_(shared), deadline_(deadline), client_(std::move(client)) {}

  void Handle(Poco::Net::HTTPServerRequest& in, Poco::Net::HTTPServerResponse& out) {
    WebRequest request;
    WebReply reply;
    request.clientAddress = client_;
    RichiestaOsservata osservata(shared_.osservatorio.get(), request, reply);  // observation hook
    try {
      Fill(in, request);
      if (!DeclaredLengthTooLarge(in, out, request, reply)) Admit(in, out, request, reply);
    } catch (const Poco::Exception& e) {
      out.setKeepAlive(false);
      if (deadline_.Missed()) {
        // The body came too slowly.
        ServiceLog().warning("%s %s %s: 408 the request did not arrive within %ld s; connection closed",
                             request.clientAddress, request.method, request.path,
                             static_cast<long>(shared_.limits.requestDeadline.count() / 1000));
        if (out.sent()) return;
        reply = WebReply{};
        misure::CorpoRifiutato(misure::LimiteCorpo::Scadenza);  // metrics hook
        Engine::ErrorReply(request, reply, 408, StandardReason(408),
                           "The request did not arrive within its time; connection closed");
      } else {
        // The connection broke while the body was read: nobody waits for a
        // reply that could be understood.
        ServiceLog().warning("%s %s %s: request not read: %s", request.clientAddress, request.method,
                             request.path, e.displayText());
        if (out.sent()) return;
        reply = WebReply{};
        Engine::ErrorReply(request, reply, 400, StandardReason(400), e.displayText());
      }
    } catch (const std::exception& e) {
      out.setKeepAlive(false);
      if (out.sent()) return;
      reply = WebReply{};
      Engine::ErrorReply(request, reply, 500, std::string(e.what()) + " [" + ErrorTypeName(e) + "]", e.what(),
                         ErrorTypeName(e));
    }
    if (shared_.stopping.load()) out.setKeepAlive(false);
    if (!osservata.Id().empty() && !out.sent()) out.set("X-Request-Id", osservata.Id());  // observation hook
    osservata.Concludi();                                                                 // observation hook
    if (!out.sent()) Send(out, reply);
  }

 private:
  static void Fill(Poco::Net::HTTPServerRequest& in, WebRequest& request) {
    request.method = in.getMethod();
    const std::string& uri = in.getURI();
    request.path = uri.substr(0, uri.find_first_of("?#"));
    request.accept = in.get("Accept", "");
    request.contentType = in.get("Content-Type", "");
  }

  // A declared length over the limit is refused before admission: nothing of
  // the body is read.
  static bool DeclaredLengthTooLarge(Poco::Net::HTTPServerRequest& in, Poco::Net::HTTPServerResponse& out,
                                     const WebRequest& request, WebReply& reply) {
    Poco::Int64 declared = in.getContentLength64();
    if (declared <= kMaxRequestBodyBytes) return false;
    out.setKeepAlive(false);  // the body stays unread
    misure::CorpoRifiutato(misure::LimiteCorpo::Dimensione);  // metrics hook
    Engine::ErrorReply(request, reply, 413, TooLarge(1), TooLarge(1));
    ServiceLog().warning("%s %s %s: 413 declared length %Ld", request.clientAddress, request.method, request.path,
                         static_cast<Poco::Int64>(declared));
    return true;
  }

  void OverBudget(Poco::Net::HTTPServerResponse& out, const WebRequest& request, WebReply& reply,
                  const char* what) {
    out.setKeepAlive(false);  // what is left of the body stays unread
    misure::CorpoRifiutato(misure::LimiteCorpo::BudgetCliente);  // metrics hook
    Engine::ErrorReply(request, reply, 503, StandardReason(503), "Too much request data at once; retry shortly");
    ServiceLog().warning("%s %s %s: 503 %s over the memory for request bodies (%Ld MiB)", request.clientAddress,
                         request.method, request.path, std::string(what),
                         static_cast<Poco::Int64>(shared_.limits.bodyBudgetBytes / (1024 * 1024)));
  }

  // Reads the whole body into memory taken from the budget as it grows, or
  // fills `reply` with the refusal and returns false.
  bool ReadBody(Poco::Net::HTTPServerRequest& in, Poco::Net::HTTPServerResponse& out, WebRequest& request,
                WebReply& reply, BudgetShare& share) {
    const Poco::Int64 declared = in.getContentLength64();
    if (declared > 0 && declared > share.Left()) {
      OverBudget(out, request, reply, "declared length");
      return false;
    }
    // Never more than the declared length, or than the limit for a body of
    // unknown length, is ever held.
    const size_t most = declared > 0 ? static_cast<size_t>(declared) : static_cast<size_t>(kMaxRequestBodyBytes);
    std::streambuf& body = *in.stream().rdbuf();  // read errors arrive as exceptions
    char buffer[16384];
    for (;;) {
      std::streamsize got = body.sgetn(buffer, sizeof buffer);
      if (got <= 0) break;
      const size_t size = request.body.size();
      if (static_cast<long long>(size) + got > kMaxRequestBodyBytes) {
        out.setKeepAlive(false);
        misure::CorpoRifiutato(misure::LimiteCorpo::Dimensione);  // metrics hook
        Engine::ErrorReply(request, reply, 413, TooLarge(2), TooLarge(2));
        ServiceLog().warning("%s %s %s: 413 body grew past the limit", request.clientAddress, request.method,
                             request.path);
        return false;
      }
      const size_t need = size + static_cast<size_t>(got);
      const size_t capacity = request.body.capacity();
      if (need > capacity) {
        // The capacities halve down from the most this body can hold, so that
        // each growth doubles the last one and the last ends at that most
        // (the string's own growth would overshoot it). A growth holds the
        // old and the new buffer at once: both are counted while it lasts.
        size_t next = most;
        while (next / 2 >= need && next / 2 >= kFirstBodyBuffer) next = (next + 1) / 2;
        const size_t estimate = std::max(next, 2 * capacity);
        if (!share.Take(static_cast<long long>(estimate))) {
          OverBudget(out, request, reply, "body");
          return false;
        }
        const size_t before = HeapBytes(request.body);
        request.body.reserve(next);
        const size_t after = HeapBytes(request.body);
        if (after > estimate)
          share.Force(static_cast<long long>(after - estimate));
        else
          share.Give(static_cast<long long>(estimate - after));
        share.Give(static_cast<long long>(before));  // the old buffer is freed
      }
      request.body.append(buffer, static_cast<size_t>(got));
    }
    // The watch thread cut a late body short.
    if (deadline_.Missed()) throw RequestDeadlineMissed();
    if (declared > 0 && static_cast<Poco::Int64>(request.body.size()) < declared) {
      out.setKeepAlive(false);
      Engine::ErrorReply(request, reply, 400, StandardReason(400), "The request body is shorter than its Content-Length");
      return false;
    }
    return true;
  }

  // Admission comes before the body is read, so only admitted requests hold a
  // body in memory.
  void Admit(Poco::Net::HTTPServerRequest& in, Poco::Net::HTTPServerResponse& out, WebRequest& request,
             WebReply& reply) {
    int now = shared_.inFlight.fetch_add(1) + 1;
    struct Leave {
      HttpListener::Shared& s;
      ~Leave() { s.inFlight.fetch_sub(1); }
    } leave{shared_};
    if (shared_.stopping.load()) {
      out.setKeepAlive(false);  // the body stays unread
      Engine::ErrorReply(request, reply, 503, StandardReason(503), "The service is stopping");
      return;
    }
    if (now > shared_.limit.load()) {
      out.setKeepAlive(false);  // the body stays unread
      misure::ConnessioneRifiutata(misure::LimiteConnessione::RichiesteInCorso);  // metrics hook
      Engine::ErrorReply(request, reply, 503, StandardReason(503), "Too many requests at once; retry shortly");
      ServiceLog().warning("%s %s %s: 503 over %d requests at once", request.clientAddress, request.method,
                           request.path, shared_.limit.load());
      return;
    }
    BudgetShare share(shared_.bodyBytes, shared_.limits.bodyBudgetBytes);
    if (!ReadBody(in, out, request, reply, share)) return;
    deadline_.End();
    shared_.engine->Handle(request, reply);
    shared_.limit.store(shared_.servingLimit);
  }

  HttpListener::Shared& shared_;
  ArrivalDeadline& deadline_;
  std::string client_;
};

// A connection refused at once (too many from its address): closed unread.
class RefusedConnection final : public Poco::Net::TCPServerConnection {
 public:
  using TCPServerConnection::TCPServerConnection;
  void run() override {}
};

// An object left to the end of the process on purpose: the leak checker of the
// sanitizer build counts it, and what it holds, as still in use.
void NonLiberare(const void* oggetto) {
#if defined(__SANITIZE_ADDRESS__)
  if (oggetto) __lsan_ignore_object(oggetto);
#else
  (void)oggetto;
#endif
}

// Waits until `done` holds or `until` passes; true if it holds.
template <class Done>
bool WaitUntil(std::chrono::steady_clock::time_point until, Done done) {
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace

// One client connection: its requests one after another, each read within the
// deadline and handed to the engine; counted against its address while open.
class HttpListener::Connection final : public Poco::Net::TCPServerConnection {
 public:
  Connection(const Poco::Net::StreamSocket& socket, SharedPtr shared, Poco::Net::HTTPServerParams::Ptr params,
             std::string client)
      : TCPServerConnection(socket), shared_(std::move(shared)), params_(std::move(params)), client_(std::move(client)) {
    std::lock_guard lock(shared_->lock);
    shared_->open.insert(this);
  }
  ~Connection() override {
    std::lock_guard lock(shared_->lock);
    shared_->open.erase(this);
    auto it = shared_->perAddress.find(client_);
    if (it != shared_->perAddress.end() && --it->second <= 0) {
      shared_->perAddress.erase(it);
      shared_->refusedLogged.erase(client_);
    }
  }

  // Ends the connection from another thread (called under the shared lock):
  // a read or write in progress fails and the connection's loop ends.
  void Abort() {
    aborted_ = true;
    try {
      socket().shutdown();
    } catch (...) {
      // Already closed.
    }
  }

  // Called by the watch thread under the shared lock: a request whose
  // deadline has passed can read nothing more, and fails (the reply can still
  // be written).
  void Watch(Clock::time_point now) {
    if (!deadline_.Passed(now)) return;
    deadline_.End();
    deadline_.MarkMissed();
    try {
      socket().shutdownReceive();
    } catch (...) {
      // Already closed.
    }
  }

  void run() override {
    Poco::Net::HTTPServerSession session(socket(), params_);
    // A request's first byte has arrived when the wait for it ends.
    while (!aborted_ && session.hasMoreRequests()) {
      deadline_.Begin(shared_->limits.requestDeadline);
      try {
        Poco::Net::HTTPServerResponseImpl response(session);
        Poco::Net::HTTPServerRequestImpl request(response, session, params_);
        response.setDate(Poco::Timestamp());
        response.setVersion(request.getVersion());
        response.setKeepAlive(params_->getKeepAlive() && request.getKeepAlive() && session.canKeepAlive());
        response.set("Server", kServerName);
        if (request.getExpectContinue() && response.getStatus() == Poco::Net::HTTPResponse::HTTP_OK)
          response.sendContinue();
        RequestHandler(*shared_, deadline_, client_).Handle(request, response);
        session.setKeepAlive(params_->getKeepAlive() && response.getKeepAlive() && session.canKeepAlive());
      } catch (const Poco::Net::NoMessageException&) {
        break;  // closed between requests
      } catch (const Poco::Exception& e) {
        if (deadline_.Missed()) {
          // The headers came too slowly.
          ServiceLog().warning("%s: 408 the request did not arrive within %ld s; connection closed", client_,
                               static_cast<long>(shared_->limits.requestDeadline.count() / 1000));
          WebRequest request;
          WebReply reply;
          misure::CorpoRifiutato(misure::LimiteCorpo::Scadenza);  // metrics hook
          Engine::ErrorReply(request, reply, 408, StandardReason(408),
                             "The request did not arrive within its time; connection closed");
          SendBare(socket(), reply);
        } else if (dynamic_cast<const Poco::Net::MessageException*>(&e)) {
          WebRequest request;
          WebReply reply;
          Engine::ErrorReply(request, reply, 400, StandardReason(400), "Malformed request");
          SendBare(socket(), reply);
        }
        break;
      }
    }
  }

 private:
  SharedPtr shared_;
  Poco::Net::HTTPServerParams::Ptr params_;
  std::string client_;
  std::atomic<bool> aborted_{false};
  ArrivalDeadline deadline_;
};

namespace {

class ConnectionFactory final : public Poco::Net::TCPServerConnectionFactory {
 public:
  ConnectionFactory(SharedPtr shared, Poco::Net::HTTPServerParams::Ptr params)
      : shared_(std::move(shared)), params_(std::move(params)) {}

  Poco::Net::TCPServerConnection* createConnection(const Poco::Net::StreamSocket& socket) override {
    std::string client;
    try {
      client = ClientAddress(socket.peerAddress());
    } catch (const Poco::Exception&) {
      return new RefusedConnection(socket);  // already gone
    }
    {
      std::lock_guard lock(shared_->lock);
      int& count = shared_->perAddress[client];
      if (count >= shared_->limits.connectionsPerAddress) {
        // Logged once until the address falls below its bound again.
        if (shared_->refusedLogged.insert(client).second)
          ServiceLog().warning("%s: connection refused, over %d connections from this address", client,
                               shared_->limits.connectionsPerAddress);
        misure::ConnessioneRifiutata(misure::LimiteConnessione::PerIndirizzo);  // metrics hook
        return new RefusedConnection(socket);
      }
      ++count;
    }
    return new HttpListener::Connection(socket, shared_, params_, client);
  }

 private:
  SharedPtr shared_;
  Poco::Net::HTTPServerParams::Ptr params_;
};

}  // namespace

HttpListener::HttpListener(Engine& engine, std::uint16_t port, int initialAdmission, int servingAdmission,
                           FrontDoorLimits limits)
    : port_(port), shared_(std::make_shared<Shared>()) {
  shared_->engine = &engine;
  shared_->limits = std::move(limits);
  shared_->limit = initialAdmission;
  shared_->servingLimit = servingAdmission;
}

HttpListener::~HttpListener() { Stop(); }

int HttpListener::OpenConnections() const {
  std::lock_guard lock(shared_->lock);
  return static_cast<int>(shared_->open.size());
}

void HttpListener::Start() {
  auto socket = std::make_unique<Poco::Net::ServerSocket>();
  // SO_REUSEADDR for quick restarts but never SO_REUSEPORT, so a second
  // instance on the same port fails to bind.
  if (!shared_->limits.address.empty()) {
    const Poco::Net::IPAddress host(shared_->limits.address);  // throws when it is not an address
    if (host.family() == Poco::Net::IPAddress::IPv6)
      socket->bind6(Poco::Net::SocketAddress(host, port_), true, false, true);
    else
      socket->bind(Poco::Net::SocketAddress(host, port_), true, false);
  } else {
    // Dual-stack on all local addresses.
    try {
      socket->bind6(Poco::Net::SocketAddress(Poco::Net::IPAddress::wildcard(Poco::Net::IPAddress::IPv6), port_),
                    true, false, false);
    } catch (const Poco::Net::NetException&) {
      *socket = Poco::Net::ServerSocket();
      socket->bind(Poco::Net::SocketAddress(Poco::Net::IPAddress(), port_), true, false);
    }
  }
  socket->listen(kBacklog);
  port_ = socket->address().port();

  Poco::Net::HTTPServerParams::Ptr params = new Poco::Net::HTTPServerParams;
  params->setMaxThreads(kServingAdmission + 256);
  params->setMaxQueued(kServingAdmission);
  params->setKeepAlive(true);
  params->setMaxKeepAliveRequests(0);  // unlimited
  params->setKeepAliveTimeout(Poco::Timespan(kKeepAliveSeconds, 0));
  // The wait for the first request, and for any one read or write.
  params->setTimeout(Poco::Timespan(kKeepAliveSeconds, 0));

  pool_ = std::make_unique<Poco::ThreadPool>(2, params->getMaxThreads(), 60);
  server_ = std::make_unique<Poco::Net::TCPServer>(new ConnectionFactory(shared_, params), *pool_, *socket, params);
  socket_ = std::move(socket);
  server_->start();
  watching_ = true;
  watch_ = std::thread([this] { WatchDeadlines(); });
}

void HttpListener::WatchDeadlines() {
  std::unique_lock wait(watchLock_);
  while (watching_) {
    {
      const auto now = Clock::now();
      std::lock_guard lock(shared_->lock);
      for (Connection* c : shared_->open) c->Watch(now);
    }
    watchWake_.wait_for(wait, std::chrono::milliseconds(100), [this] { return !watching_; });
  }
}

void HttpListener::StopWatching() {
  {
    std::lock_guard lock(watchLock_);
    watching_ = false;
  }
  watchWake_.notify_all();
  if (watch_.joinable()) watch_.join();
}

void HttpListener::Stop(std::chrono::milliseconds attesa, std::chrono::milliseconds dopoAnnullamento) {
  if (!server_) return;
  // No new connections, and the port is free for a new instance at once.
  shared_->stopping = true;
  server_->stop();
  socket_->close();

  auto idle = [this] { return shared_->inFlight.load() == 0; };
  if (!WaitUntil(Clock::now() + attesa, idle)) {
    ServiceLog().warning("Stopping: %d requests still running after %ld ms", shared_->inFlight.load(),
                         static_cast<long>(attesa.count()));
    if (alAttesaScaduta) alAttesaScaduta();
    WaitUntil(Clock::now() + dopoAnnullamento, idle);
  }

  StopWatching();
  // Closes every connection left, idle ones included; a request still running
  // keeps its thread, which nothing here waits for.
  {
    std::lock_guard lock(shared_->lock);
    for (Connection* c : shared_->open) c->Abort();
  }
  bool allEnded = WaitUntil(Clock::now() + std::chrono::seconds(1), [this] { return pool_->used() == 0; });
  if (allEnded) {
    pool_->joinAll();
    server_.reset();
    pool_.reset();
  } else {
    ServiceLog().error("Stopping: %d requests left running", shared_->inFlight.load());
    // Deliberately never freed: the stuck threads run on these objects until
    // the process ends (and the leak checker is told so).
    NonLiberare(server_.release());
    NonLiberare(pool_.release());
  }
  socket_.reset();
}

}  // namespace corvan
