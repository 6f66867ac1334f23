#include "api/transport/HttpServer.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <sys/socket.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <stdexcept>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "api/transport/Connection.h"
#include "base/Metrics.h"
#include "base/ServiceLog.h"

namespace corvan::transport {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// The longest accept queue the system allows: a burst of connects waits
// there rather than being refused.
int Backlog() {
  std::ifstream in("/proc/sys/net/core/somaxconn");
  int most = 0;
  if (in >> most && most > 0) return most;
  return SOMAXCONN;
}

// A dual-stack socket shows IPv4 callers as ::ffff:a.b.c.d; they are known by
// their plain IPv4 form (the login registry, the throttle and the bounds).
std::string ClientAddress(const asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped())
    return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string();
  return address.to_string();
}

// Waits until `done` holds or `until` passes; true if it holds.
template <class Done>
bool WaitUntil(Clock::time_point until, Done done) {
  while (!done()) {
    if (Clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace

void LeftToProcessEnd(const void* object) {
#if defined(__SANITIZE_ADDRESS__)
  if (object) __lsan_ignore_object(object);
#else
  (void)object;
#endif
}

// The I/O contexts are bounded so that the threads that stay are: each keeps
// at least one free of actions.
constexpr int kMostContexts = 4;
// The processors whose share the pools' actions are held to, at most.
constexpr int kMostComputing = 16;

ServerState::ServerState(ServerOptions o)
    : options(std::move(o)),
      memory(options.limits.bodyBudgetBytes),
      admission(options.initialAdmission, options.servingAdmission),
      perAddress(options.limits.connectionsPerAddress) {
  const int processors = WorkPool::Processors();
  int n = options.contexts > 0 ? options.contexts : std::min(processors, kMostContexts);
  // Each context may run at least one action: the threads for actions are
  // shared out whole, as many in all as asked for.
  n = std::max(1, std::min(n, std::max(1, options.workThreads)));
  const int forIo = std::max(1, options.ioThreads / n);
  // Each pool's actions are held to the processors (the contexts' threads
  // share them as the system schedules), at least two, and the actions
  // computing in all, with the threads that stay for them, to about
  // kMostComputing.
  const int share = std::max(2, std::min(processors, kMostComputing / n));
  for (int i = 0; i < n; ++i) {
    const int work = std::max(1, options.workThreads / n + (i < options.workThreads % n ? 1 : 0));
    pools.push_back(std::make_unique<WorkPool>(forIo, forIo + work, share));
  }
}

int ServerState::Busy() const {
  int busy = 0;
  for (const auto& pool : pools) busy += pool->Busy();
  return busy;
}

// Takes connections on the listening socket, on a strand of its own, and
// hands each to a Connection (or closes it at once, over its address's bound).
class HttpServer::Acceptor : public std::enable_shared_from_this<HttpServer::Acceptor> {
 public:
  Acceptor(std::shared_ptr<ServerState> state, tcp::acceptor acceptor)
      : state_(std::move(state)), acceptor_(std::move(acceptor)), retry_(acceptor_.get_executor()) {}

  void Accept() {
    // The connections go to the contexts in turn.
    const std::size_t at = next_++ % state_->contexts.size();
    acceptor_.async_accept(asio::make_strand(*state_->contexts[at]),
                           [self = shared_from_this(), at](const boost::system::error_code& ec, tcp::socket socket) {
                             self->OnAccept(ec, std::move(socket), at);
                           });
  }

  // Closes the listening socket and waits until it is closed.
  void Close() {
    // Shared: the wait below is bounded, and the closing may come after it.
    auto closed = std::make_shared<std::promise<void>>();
    asio::dispatch(acceptor_.get_executor(), [self = shared_from_this(), closed] {
      self->CloseNow();
      closed->set_value();
    });
    closed->get_future().wait_for(std::chrono::seconds(5));
  }

 private:
  void CloseNow() {
    boost::system::error_code ignored;
    open_ = false;
    // The connections already queued are taken and closed in order (their
    // clients see an end, not a reset, as they would from a closed queue).
    acceptor_.non_blocking(true, ignored);
    for (int taken = 0; taken < 65536; ++taken) {
      boost::system::error_code ec;
      tcp::socket queued(acceptor_.get_executor());
      acceptor_.accept(queued, ec);
      if (ec) break;
      queued.close(ignored);
    }
    acceptor_.close(ignored);
    retry_.cancel();
  }

  void OnAccept(const boost::system::error_code& ec, tcp::socket socket, std::size_t at) {
    if (!open_) return;
    if (ec) {
      // Out of descriptors, or the like: try again shortly rather than spin.
      retry_.expires_after(std::chrono::milliseconds(50));
      retry_.async_wait([self = shared_from_this()](const boost::system::error_code& e) {
        if (!e) self->Accept();
      });
      return;
    }
    Take(std::move(socket), *state_->pools[at]);
    Accept();
  }

  // `pool`: that of the context `socket` was accepted on.
  void Take(tcp::socket socket, WorkPool& pool) {
    boost::system::error_code ec;
    const auto peer = socket.remote_endpoint(ec);
    if (ec) return;  // already gone
    std::string client = ClientAddress(peer.address());
    socket.set_option(tcp::no_delay(true), ec);
    const auto& proxies = state_->options.limits.trustedProxies;
    // A trusted proxy carries the connections of many terminals: the
    // per-address bound is not its to meet.
    const bool counted = std::find(proxies.begin(), proxies.end(), client) == proxies.end();
    if (counted) {
      const auto verdict = state_->perAddress.Enter(client);
      if (verdict != AddressBound::Verdict::Counted) {
        if (verdict == AddressBound::Verdict::RefusedAndLog)
          ServiceLog().warning("%s: connection refused, over %d connections from this address", client,
                               state_->perAddress.Most());
        metrics::ConnectionRefused(metrics::ConnectionLimit::PerAddress);         // metrics hook
        return;  // closed unread
      }
    }
    std::make_shared<Connection>(state_, pool, std::move(socket), std::move(client), counted)->Start();
  }

  const std::shared_ptr<ServerState> state_;
  tcp::acceptor acceptor_;
  asio::steady_timer retry_;
  bool open_ = true;
  std::size_t next_ = 0;  // the context of the next connection
};

HttpServer::HttpServer(Site& site, std::uint16_t port, ServerOptions options)
    : port_(port), state_(std::make_shared<ServerState>(std::move(options))) {
  state_->site = &site;
}

HttpServer::~HttpServer() { Stop(std::chrono::seconds(10), std::chrono::seconds(2)); }

int HttpServer::OpenConnections() const {
  std::lock_guard guard(state_->lock);
  return static_cast<int>(state_->open.size());
}

void HttpServer::Start() {
  if (started_) return;
  const ServerOptions& options = state_->options;
  // Never the one-thread hint: several threads always run each context.
  std::vector<std::unique_ptr<asio::io_context>> contexts;
  for (std::size_t i = 0; i < state_->pools.size(); ++i)
    contexts.push_back(std::make_unique<asio::io_context>(std::max(2, options.ioThreads + options.workThreads)));
  tcp::acceptor acceptor(asio::make_strand(*contexts.front()));
  boost::system::error_code ec;
  auto listen = [&](const tcp::endpoint& where, bool dualStack) {
    ec = {};
    if (acceptor.is_open()) acceptor.close(ec);
    acceptor.open(where.protocol(), ec);
    if (ec) return false;
    // Address reuse for quick restarts but never port reuse, so a second
    // instance on the same port fails to bind.
    acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (dualStack) acceptor.set_option(asio::ip::v6_only(false), ec);
    acceptor.bind(where, ec);
    if (!ec) acceptor.listen(Backlog(), ec);
    return !ec;
  };
  if (!options.limits.address.empty()) {
    const auto address = asio::ip::make_address(options.limits.address, ec);
    if (ec) throw ListenError("\"" + options.limits.address + "\" is not an IP address");
    if (!listen(tcp::endpoint(address, port_), false))
      throw ListenError("cannot listen on " + options.limits.address + " port " + std::to_string(port_) + ": " +
                               ec.message());
  } else if (!listen(tcp::endpoint(asio::ip::address_v6::any(), port_), true) &&
             !listen(tcp::endpoint(asio::ip::address_v4::any(), port_), false)) {
    throw ListenError("cannot listen on port " + std::to_string(port_) + ": " + ec.message());
  }
  port_ = acceptor.local_endpoint().port();
  contexts_ = std::move(contexts);
  for (auto& io : contexts_) state_->contexts.push_back(io.get());
  acceptor_ = std::make_shared<Acceptor>(state_, std::move(acceptor));
  acceptor_->Accept();
  for (std::size_t i = 0; i < contexts_.size(); ++i) {
    keepRunning_.push_back(
        std::make_shared<asio::executor_work_guard<asio::io_context::executor_type>>(contexts_[i]->get_executor()));
    state_->pools[i]->Start(*contexts_[i]);
  }
  started_ = true;
}

bool HttpServer::Stop(std::chrono::milliseconds attesa, std::chrono::milliseconds dopoAnnullamento,
                      const std::function<void()>& onWaitExpired) {
  if (!started_ || stopped_) return allEnded_;
  stopped_ = true;
  // No new connections, and the port is free for a new instance at once.
  state_->stopping = true;
  acceptor_->Close();
  auto each = [this](auto act) {
    std::vector<std::shared_ptr<Connection>> open;
    {
      std::lock_guard guard(state_->lock);
      for (Connection* c : state_->open)
        if (auto alive = c->weak_from_this().lock()) open.push_back(std::move(alive));
    }
    for (auto& c : open) act(*c);
  };
  each([](Connection& c) { c.Stop(); });

  auto idle = [this] { return state_->admission.InFlight() == 0; };
  if (!WaitUntil(Clock::now() + attesa, idle)) {
    ServiceLog().warning("Stopping: %d requests still running after %ld ms", state_->admission.InFlight(),
                         static_cast<long>(attesa.count()));
    if (onWaitExpired) onWaitExpired();
    WaitUntil(Clock::now() + dopoAnnullamento, idle);
  }
  // Every connection left closes, a stuck request's too (its client is told
  // by the close); bounded, as the I/O threads may be busy.
  auto left = std::make_shared<std::atomic<int>>(0);
  each([&left](Connection& c) {
    left->fetch_add(1);
    if (!c.Abort([left] { left->fetch_sub(1); })) left->fetch_sub(1);  // still serving: shut, not waited for
  });
  WaitUntil(Clock::now() + std::chrono::seconds(1), [&left] { return left->load() == 0; });
  bool allEnded = true;
  const auto poolsUntil = Clock::now() + std::chrono::seconds(1);
  for (auto& pool : state_->pools) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(poolsUntil - Clock::now());
    allEnded = pool->Stop(std::max(left, std::chrono::milliseconds(0))) && allEnded;
  }
  keepRunning_.clear();
  for (auto& io : contexts_) io->stop();
  for (auto& pool : state_->pools) pool->Join();
  if (!allEnded) {
    // The work threads may outlive the requests they ran by a moment: only
    // requests still running are a fault.
    const int running = state_->admission.InFlight();
    if (running > 0)
      ServiceLog().error("Stopping: %d requests left running", running);
    else
      ServiceLog().information("Stopping: %d requests left running", running);
    // Deliberately never freed: the stuck work threads hold connections whose
    // sockets belong to this context until the process ends.
    for (auto& io : contexts_) LeftToProcessEnd(io.release());
  }
  allEnded_ = allEnded;
  return allEnded;
}

}  // namespace corvan::transport
