#include "api/HttpListener.h"

#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequestImpl.h>
#include <Poco/Net/HTTPServerResponseImpl.h>
#include <Poco/Net/HTTPServerSession.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocketImpl.h>
#include <Poco/Net/TCPServer.h>
#include <Poco/Net/TCPServerConnection.h>
#include <Poco/Net/TCPServerConnectionFactory.h>
#include <Poco/ThreadPool.h>

#include <Poco/Exception.h>
#include <Poco/Runnable.h>
#include <Poco/String.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <vector>
#include <sstream>
#include <string_view>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "api/Engine.h"
#include "api/IndirizzoClient.h"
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
  limits.trustedProxies = ProxyFidati(settings.Testo("ProxyFidati"), &limits.notProxies);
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
// request object exists (the request's headers did not arrive in time, or
// were too long). Without `wait` it never blocks: what the socket does not
// take at once is dropped (a refusal is small and the socket has sent
// nothing else).
void SendBare(Poco::Net::StreamSocket& socket, const WebReply& reply, bool wait = true) {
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
    if (wait) {
      socket.setSendTimeout(Poco::Timespan(2, 0));
      socket.sendBytes(bytes.data(), static_cast<int>(bytes.size()));
    } else {
      socket.sendBytes(bytes.data(), static_cast<int>(bytes.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
    }
  } catch (const Poco::Exception&) {
    // The client is gone or reads nothing: the connection closes anyway.
  }
}

void Send(Poco::Net::HTTPServerResponse& response, const WebReply& reply) {
  response.setStatus(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(reply.status));
  response.setReason(reply.reason.empty() ? std::string(StandardReason(reply.status)) : reply.reason);
  response.setContentType(reply.contentType);
  response.setContentLength64(static_cast<Poco::Int64>(reply.body.size()));
  for (const auto& [name, value] : reply.headers) response.add(name, value);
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
    request.clientAddress = ClientOf(in);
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
    // Added, not set: nothing before put this header there, and setting searches for it first.
    if (!osservata.Id().empty() && !out.sent()) out.add("X-Request-Id", osservata.Id());  // observation hook
    osservata.Concludi();                                                                 // observation hook
    if (!out.sent()) Send(out, reply);
  }

 private:
  // The peer, or from a trusted proxy the client it forwards for.
  std::string ClientOf(const Poco::Net::HTTPServerRequest& in) const {
    const auto& proxies = shared_.limits.trustedProxies;
    if (std::find(proxies.begin(), proxies.end(), client_) == proxies.end()) return client_;
    static const std::string kForwardedFor = "X-Forwarded-For";
    std::string forwarded;
    for (auto it = in.find(kForwardedFor); it != in.end() && Poco::icompare(it->first, kForwardedFor) == 0; ++it) {
      if (!forwarded.empty()) forwarded += ',';
      forwarded += it->second;
    }
    return IndirizzoClient(proxies, client_, forwarded);
  }

  static void Fill(Poco::Net::HTTPServerRequest& in, WebRequest& request) {
    request.method = in.getMethod();
    const std::string& uri = in.getURI();
    request.path = uri.substr(0, uri.find_first_of("?#"));
    request.accept = in.get("Accept", "");
    request.contentType = in.get("Content-Type", "");
    for (const auto& [name, value] : in) request.headers.emplace_back(name, value);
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

// Where the header that starts `bytes` ends (just past the empty line), or
// npos when it has not ended yet. Blank lines before the request line are
// skipped, as the request parser skips them.
size_t HeaderEnd(const char* bytes, size_t size) {
  const std::string_view seen(bytes, size);
  const size_t start = seen.find_first_not_of("\r\n");
  if (start == std::string_view::npos) return std::string_view::npos;
  for (size_t at = seen.find('\n', start); at != std::string_view::npos; at = seen.find('\n', at + 1)) {
    if (at + 1 < size && seen[at + 1] == '\n') return at + 2;
    if (at + 2 < size && seen[at + 1] == '\r' && seen[at + 2] == '\n') return at + 3;
  }
  return std::string_view::npos;
}

// POCO's server session with the two things the waiting room needs: whether
// bytes of a next request are already buffered, and giving the socket back
// instead of closing it when the session ends.
class ServingSession final : public Poco::Net::HTTPServerSession {
 public:
  using HTTPServerSession::HTTPServerSession;
  using HTTPServerSession::buffered;
  void GiveSocketBack() { attachSocket(Poco::Net::StreamSocket()); }
};

}  // namespace

// One client connection, from its accept to its close, whether it waits in
// the waiting room or is served on a thread. Counted against its address while
// open (unless it comes from a trusted proxy); the socket closes when the last
// owner lets it go.
class HttpListener::Link {
 public:
  Link(const Poco::Net::StreamSocket& s, SharedPtr sh, std::string p, bool c)
      : socket(s), shared(std::move(sh)), peer(std::move(p)), counted(c) {
    std::lock_guard lock(shared->lock);
    shared->open.insert(this);
  }
  ~Link() {
    std::lock_guard lock(shared->lock);
    shared->open.erase(this);
    if (!counted) return;
    auto it = shared->perAddress.find(peer);
    if (it != shared->perAddress.end() && --it->second <= 0) {
      shared->perAddress.erase(it);
      shared->refusedLogged.erase(peer);
    }
  }
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  // Ends the connection from another thread (called under the shared lock):
  // a read or write in progress fails and the connection's loop ends.
  void Abort() {
    aborted = true;
    try {
      socket.shutdown();
    } catch (...) {
      // Already closed.
    }
  }

  // Called for a connection on a thread, under the shared lock: a request
  // whose deadline has passed can read nothing more, and fails (the reply can
  // still be written).
  void Watch(Clock::time_point now) {
    if (waiting.load() || !deadline.Passed(now)) return;
    deadline.End();
    deadline.MarkMissed();
    try {
      socket.shutdownReceive();
    } catch (...) {
      // Already closed.
    }
  }

  Poco::Net::StreamSocket socket;
  const SharedPtr shared;
  const std::string peer;  // the peer's address
  const bool counted;      // against the per-address bound
  ArrivalDeadline deadline;
  std::atomic<bool> aborted{false};
  // In the waiting room or on its way there; false while on a thread.
  std::atomic<bool> waiting{true};

  // Kept by the waiting room's thread alone, or by the thread serving it.
  Clock::time_point idleSince{};
  bool begun = false;       // the first byte of the next request has arrived
  size_t headerBytes = 0;   // the length of the whole header that arrived
};

// The connections that wait for a request, watched by one thread with epoll.
// It looks at what has arrived with MSG_PEEK, so a header's bytes stay in the
// kernel until a whole header is there; then the connection goes to a thread
// of the pool (see Serve). The same thread ends, ten times a second, the
// reading of every request on a thread whose deadline has passed.
class HttpListener::WaitingRoom {
 public:
  WaitingRoom(HttpListener::Shared& shared, Poco::ThreadPool& pool, Poco::Net::HTTPServerParams::Ptr params)
      : shared_(shared), pool_(pool), params_(std::move(params)) {
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (epoll_ < 0 || wake_ < 0) throw Poco::SystemException("The waiting room of the listener cannot be made");
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = wake_;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &event);
    thread_ = std::thread([this] { Run(); });
  }
  ~WaitingRoom() {
    Close();
    ::close(epoll_);
    ::close(wake_);
  }
  WaitingRoom(const WaitingRoom&) = delete;
  WaitingRoom& operator=(const WaitingRoom&) = delete;

  // Takes a connection that waits for its next request. After Close() the
  // connection is dropped (and so closed).
  void Park(std::shared_ptr<Link> link) {
    {
      std::lock_guard lock(lock_);
      if (closed_) return;
      incoming_.push_back(std::move(link));
    }
    Wake();
  }

  // Stops the thread and drops every waiting connection. Called again, does
  // nothing.
  void Close() {
    {
      std::lock_guard lock(lock_);
      if (closed_) return;
      closed_ = true;
    }
    Wake();
    if (thread_.joinable()) thread_.join();
    waiting_.clear();
    std::lock_guard lock(lock_);
    incoming_.clear();
    count_ = 0;
  }

  int Count() const { return count_.load(); }

  Poco::Net::HTTPServerParams::Ptr Params() const { return params_; }

 private:
  void Wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
  }

  void Run() {
    std::vector<char> seen(static_cast<size_t>(HttpListener::kMaxHeaderBytes) + 1);
    epoll_event events[64];
    auto lastSweep = Clock::now();
    for (;;) {
      const int ready = ::epoll_wait(epoll_, events, 64, 100);
      {
        std::lock_guard lock(lock_);
        if (closed_) return;
      }
      TakeIncoming(seen);
      for (int i = 0; i < ready; ++i) {
        const int fd = events[i].data.fd;
        if (fd == wake_) {
          std::uint64_t n;
          while (::read(wake_, &n, sizeof n) > 0) {
          }
          continue;
        }
        auto it = waiting_.find(fd);
        if (it != waiting_.end()) Examine(it->second, seen, (events[i].events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0);
      }
      const auto now = Clock::now();
      if (now - lastSweep >= std::chrono::milliseconds(100)) {
        lastSweep = now;
        Sweep(now);
      }
    }
  }

  void TakeIncoming(std::vector<char>& seen) {
    std::vector<std::shared_ptr<Link>> arrived;
    {
      std::lock_guard lock(lock_);
      arrived.swap(incoming_);
    }
    const auto now = Clock::now();
    for (auto& link : arrived) {
      const int fd = link->socket.impl()->sockfd();
      if (fd < 0 || link->aborted) continue;
      link->idleSince = now;
      link->begun = false;
      epoll_event event{};
      event.events = EPOLLIN | EPOLLRDHUP | EPOLLET;
      event.data.fd = fd;
      if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) != 0) continue;
      auto& held = waiting_[fd];
      held = std::move(link);
      count_ = static_cast<int>(waiting_.size());
      // Bytes that came before it was watched raise no edge.
      Examine(held, seen);
    }
  }

  // Looks at what has arrived on a waiting connection: nothing new, a whole
  // header (to a thread), a header too long (431), or the end of the
  // connection (`ended`: the client will send nothing more).
  void Examine(std::shared_ptr<Link> link, std::vector<char>& seen, bool ended = false) {
    const int fd = link->socket.impl()->sockfd();
    const ssize_t got = ::recv(fd, seen.data(), seen.size(), MSG_PEEK | MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (got <= 0) {
      Drop(fd);  // closed by the client, or broken
      return;
    }
    if (!link->begun) {
      link->begun = true;
      link->deadline.Begin(shared_.limits.requestDeadline);
    }
    const size_t end = HeaderEnd(seen.data(), static_cast<size_t>(got));
    if (end != std::string_view::npos && end <= static_cast<size_t>(HttpListener::kMaxHeaderBytes)) {
      link->headerBytes = end;
      Drop(fd);
      Dispatch(std::move(link));
    } else if (got > HttpListener::kMaxHeaderBytes) {
      ServiceLog().warning("%s: 431 request header longer than %Ld bytes; connection closed", link->peer,
                           static_cast<Poco::Int64>(HttpListener::kMaxHeaderBytes));
      misure::CorpoRifiutato(misure::LimiteCorpo::Dimensione);  // metrics hook
      WebRequest request;
      WebReply reply;
      Engine::ErrorReply(request, reply, 431, "Request Header Fields Too Large",
                         "The request header is longer than " + std::to_string(HttpListener::kMaxHeaderBytes) +
                             " bytes; connection closed");
      // What was looked at is taken, so that closing does not reset the
      // connection before the client reads the refusal.
      [[maybe_unused]] const auto taken = ::recv(fd, seen.data(), seen.size(), MSG_DONTWAIT);
      SendBare(link->socket, reply, false);
      Drop(fd);
    } else if (ended) {
      Drop(fd);  // a header that can no longer end
    }
  }

  // Ends what has waited too long: a request begun and not whole within its
  // deadline (408), an idle connection past the keep-alive time (closed
  // quietly); and the reading of late requests on threads.
  void Sweep(Clock::time_point now) {
    std::vector<int> ended;
    for (auto& [fd, link] : waiting_) {
      if (link->aborted) {
        ended.push_back(fd);
      } else if (link->begun && link->deadline.Passed(now)) {
        ServiceLog().warning("%s: 408 the request did not arrive within %ld s; connection closed", link->peer,
                             static_cast<long>(shared_.limits.requestDeadline.count() / 1000));
        misure::CorpoRifiutato(misure::LimiteCorpo::Scadenza);  // metrics hook
        WebRequest request;
        WebReply reply;
        Engine::ErrorReply(request, reply, 408, StandardReason(408),
                           "The request did not arrive within its time; connection closed");
        SendBare(link->socket, reply, false);
        ended.push_back(fd);
      } else if (!link->begun && now - link->idleSince >= std::chrono::seconds(HttpListener::kKeepAliveSeconds)) {
        ended.push_back(fd);
      }
    }
    for (int fd : ended) Drop(fd);
    std::lock_guard lock(shared_.lock);
    for (Link* link : shared_.open) link->Watch(now);
  }

  void Drop(int fd) {
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
    waiting_.erase(fd);
    count_ = static_cast<int>(waiting_.size());
  }

  // Hands a connection with a whole header to a thread of the pool.
  void Dispatch(std::shared_ptr<Link> link);

  HttpListener::Shared& shared_;
  Poco::ThreadPool& pool_;
  Poco::Net::HTTPServerParams::Ptr params_;
  int epoll_ = -1;
  int wake_ = -1;
  std::thread thread_;
  std::map<int, std::shared_ptr<Link>> waiting_;  // by socket; the room's thread alone
  std::atomic<int> count_{0};

  std::mutex lock_;  // guards what follows
  std::vector<std::shared_ptr<Link>> incoming_;
  bool closed_ = false;
};

namespace {

// How long a thread that has just answered waits for the next request of its
// connection before parking it. A client working back to back sends the next
// one at once, and serving it here spares it the trip through the waiting
// room; a slower one, or one whose header comes a byte at a time, waits there
// without a thread.
constexpr std::chrono::microseconds kNextRequestWindow{20000};

// True when a whole header (within the header bound) is readable on `fd`
// before the window closes; nothing is taken from the socket.
bool NextHeaderSoon(int fd) {
  thread_local std::vector<char> seen(static_cast<size_t>(HttpListener::kMaxHeaderBytes) + 1);
  const auto until = std::chrono::steady_clock::now() + kNextRequestWindow;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const timespec wait{0, static_cast<long>(left.count())};
    const int ready = ::ppoll(&p, 1, &wait, nullptr);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || !(p.revents & POLLIN)) return false;
    const ssize_t got = ::recv(fd, seen.data(), seen.size(), MSG_PEEK | MSG_DONTWAIT);
    if (got <= 0) return false;  // closed or broken: the waiting room sees to it
    const size_t end = HeaderEnd(seen.data(), static_cast<size_t>(got));
    if (end != std::string_view::npos) return end <= static_cast<size_t>(HttpListener::kMaxHeaderBytes);
    if (got > HttpListener::kMaxHeaderBytes) return false;
    // Part of a header: wait for the rest within the window. The bytes stay
    // readable, so only a later arrival wakes the next poll; until then a
    // short sleep keeps this from spinning.
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
}

// Serves the requests of a connection whose header has arrived whole, one
// after another while the next one is already buffered, then parks the
// connection in the waiting room again (or lets it close).
void Serve(std::shared_ptr<HttpListener::Link> link) {
  HttpListener::Shared& shared = *link->shared;
  const auto room = shared.room;
  if (!room) return;
  Poco::Net::HTTPServerParams::Ptr params = room->Params();
  bool again = false;
  {
    // The header is held by the parser until its request ends.
    BudgetShare header(shared.bodyBytes, shared.limits.bodyBudgetBytes);
    if (!header.Take(static_cast<long long>(link->headerBytes))) {
      misure::CorpoRifiutato(misure::LimiteCorpo::BudgetCliente);  // metrics hook
      ServiceLog().warning("%s: 503 request header over the memory for requests (%Ld MiB)", link->peer,
                           static_cast<Poco::Int64>(shared.limits.bodyBudgetBytes / (1024 * 1024)));
      WebRequest request;
      WebReply reply;
      Engine::ErrorReply(request, reply, 503, StandardReason(503), "Too much request data at once; retry shortly");
      SendBare(link->socket, reply);
      return;
    }
    ServingSession session(link->socket, params);
    session.hasMoreRequests();  // the first request is there (it also makes the session keep-alive capable)
    for (;;) {
      bool keepAlive = false;
      try {
        Poco::Net::HTTPServerResponseImpl response(session);
        Poco::Net::HTTPServerRequestImpl request(response, session, params);
        response.setDate(Poco::Timestamp());
        response.setVersion(request.getVersion());
        response.setKeepAlive(params->getKeepAlive() && request.getKeepAlive() && session.canKeepAlive());
        response.set("Server", kServerName);
        if (request.getExpectContinue() && response.getStatus() == Poco::Net::HTTPResponse::HTTP_OK)
          response.sendContinue();
        RequestHandler(shared, link->deadline, link->peer).Handle(request, response);
        keepAlive = params->getKeepAlive() && response.getKeepAlive() && session.canKeepAlive();
      } catch (const Poco::Net::NoMessageException&) {
        return;  // closed between requests
      } catch (const Poco::Exception& e) {
        if (link->deadline.Missed()) {
          // The rest of the header came too slowly.
          ServiceLog().warning("%s: 408 the request did not arrive within %ld s; connection closed", link->peer,
                               static_cast<long>(shared.limits.requestDeadline.count() / 1000));
          WebRequest request;
          WebReply reply;
          misure::CorpoRifiutato(misure::LimiteCorpo::Scadenza);  // metrics hook
          Engine::ErrorReply(request, reply, 408, StandardReason(408),
                             "The request did not arrive within its time; connection closed");
          SendBare(link->socket, reply);
        } else if (dynamic_cast<const Poco::Net::MessageException*>(&e)) {
          WebRequest request;
          WebReply reply;
          Engine::ErrorReply(request, reply, 400, StandardReason(400), "Malformed request");
          SendBare(link->socket, reply);
        }
        return;
      }
      if (!keepAlive || link->aborted || shared.stopping) return;
      if (session.buffered() == 0 && !NextHeaderSoon(link->socket.impl()->sockfd())) break;
      // The next request came with this one, or right after it: it is read
      // here, under its own deadline.
      link->deadline.Begin(shared.limits.requestDeadline);
    }
    session.GiveSocketBack();
    again = true;
  }
  if (!again) return;
  link->deadline.End();
  link->waiting = true;
  room->Park(std::move(link));
}

// Runs Serve on a thread of the pool; deletes itself when done.
class ServeTask final : public Poco::Runnable {
 public:
  explicit ServeTask(std::shared_ptr<HttpListener::Link> link) : link_(std::move(link)) {}
  void run() override {
    Serve(std::move(link_));
    delete this;
  }
  std::shared_ptr<HttpListener::Link> link_;
};

// A connection just accepted: parked in the waiting room at once, so its
// thread goes back to the pool.
class Arrival final : public Poco::Net::TCPServerConnection {
 public:
  Arrival(const Poco::Net::StreamSocket& accepted, std::shared_ptr<HttpListener::Link> link)
      : TCPServerConnection(accepted), link_(std::move(link)) {}
  void run() override {
    auto room = link_->shared->room;
    if (room) room->Park(std::move(link_));
  }

 private:
  std::shared_ptr<HttpListener::Link> link_;
};

}  // namespace

void HttpListener::WaitingRoom::Dispatch(std::shared_ptr<Link> link) {
  link->waiting = false;
  auto* task = new ServeTask(link);
  try {
    pool_.start(*task);
  } catch (const Poco::Exception&) {
    delete task;
    ServiceLog().warning("%s: 503 no thread free to serve the request; connection closed", link->peer);
    misure::ConnessioneRifiutata(misure::LimiteConnessione::RichiesteInCorso);  // metrics hook
    WebRequest request;
    WebReply reply;
    Engine::ErrorReply(request, reply, 503, StandardReason(503), "Too many requests at once; retry shortly");
    SendBare(link->socket, reply, false);
  }
}

namespace {

// The connection's own handle: a duplicate of the accepted descriptor in a
// socket object that only this code holds and lets go. The acceptor and the
// dispatcher keep the object they accepted and release it inside the library,
// whose reference count is invisible to the thread checker of the test build:
// had the link shared that object, its free could come from there, after the
// waiting room's reads, and look unordered with them. Both descriptors are one
// connection; closing the accepted one leaves it open until the link closes.
Poco::Net::StreamSocket OwnHandle(const Poco::Net::StreamSocket& accepted) {
  const int fd = ::fcntl(accepted.impl()->sockfd(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) throw Poco::IOException("The connection's descriptor cannot be duplicated");
  return Poco::Net::StreamSocket(new Poco::Net::StreamSocketImpl(fd));
}

class ConnectionFactory final : public Poco::Net::TCPServerConnectionFactory {
 public:
  explicit ConnectionFactory(SharedPtr shared) : shared_(std::move(shared)) {}

  Poco::Net::TCPServerConnection* createConnection(const Poco::Net::StreamSocket& socket) override {
    std::string client;
    try {
      client = ClientAddress(socket.peerAddress());
    } catch (const Poco::Exception&) {
      return new RefusedConnection(socket);  // already gone
    }
    Poco::Net::StreamSocket own;
    try {
      own = OwnHandle(socket);
    } catch (const Poco::Exception&) {
      ServiceLog().warning("%s: connection closed, no descriptor left to hold it", client);
      return new RefusedConnection(socket);
    }
    const auto& proxies = shared_->limits.trustedProxies;
    // A trusted proxy carries the connections of many terminals: the
    // per-address bound is not its to meet.
    const bool counted = std::find(proxies.begin(), proxies.end(), client) == proxies.end();
    if (counted) {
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
    return new Arrival(socket, std::make_shared<HttpListener::Link>(own, shared_, std::move(client), counted));
  }

 private:
  SharedPtr shared_;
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

int HttpListener::WaitingConnections() const { return shared_->room ? shared_->room->Count() : 0; }

int HttpListener::BusyThreads() const { return pool_ ? pool_->used() : 0; }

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
  // The wait for any one read or write on a thread.
  params->setTimeout(Poco::Timespan(kKeepAliveSeconds, 0));

  // The accepting threads (which only park a new connection) and the serving
  // threads share one pool.
  pool_ = std::make_unique<Poco::ThreadPool>(2, params->getMaxThreads(), 60);
  shared_->room = std::make_shared<WaitingRoom>(*shared_, *pool_, params);
  server_ = std::make_unique<Poco::Net::TCPServer>(new ConnectionFactory(shared_), *pool_, *socket, params);
  socket_ = std::move(socket);
  server_->start();
  for (const std::string& entry : shared_->limits.notProxies)
    ServiceLog().warning("ProxyFidati: \"%s\" is not an address and is left out", entry);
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

  // Waiting connections close; a request still running keeps its thread,
  // which nothing here waits for.
  shared_->room->Close();
  {
    std::lock_guard lock(shared_->lock);
    for (Link* link : shared_->open) link->Abort();
  }
  bool allEnded = WaitUntil(Clock::now() + std::chrono::seconds(1), [this] { return pool_->used() == 0; });
  if (allEnded) {
    pool_->joinAll();
    server_.reset();
    pool_.reset();
  } else {
    // The pool's threads may outlive the requests they ran by a moment: only
    // requests still running are a fault.
    const int running = shared_->inFlight.load();
    if (running > 0)
      ServiceLog().error("Stopping: %d requests left running", running);
    else
      ServiceLog().information("Stopping: %d requests left running", running);
    // Deliberately never freed: the stuck threads run on these objects until
    // the process ends (and the leak checker is told so).
    NonLiberare(server_.release());
    NonLiberare(pool_.release());
  }
  socket_.reset();
}

}  // namespace corvan
