/*
 * Connects the transport's server to the engine. The server hands each request to a nested site
 * object, which first settles the client address, then has the engine fill the reply, with
 * observation around that call; requests refused earlier are only reported. The listener owns both
 * site and server and forwards its own calls to them. The observer has to be set before starting,
 * because request threads read that pointer without a lock. Stopping may leave requests running,
 * and then neither object may be destroyed.
 */
#include "api/engine/HttpListener.h"

#include <algorithm>
#include <exception>

#include "api/engine/Engine.h"
#include "api/engine/ClientAddress.h"
#include "api/observation/ObservedRequest.h"
#include "api/transport/HttpServer.h"
#include "api/transport/Site.h"
#include "base/ErrorTypeName.h"
#include "base/ServiceLog.h"

namespace corvan {

// The engine as the transport's site.
class HttpListener::Terminals final : public transport::Site {
 public:
  Terminals(Engine& engine, FrontDoorLimits limits) : engine_(engine), limits_(std::move(limits)) {}

  // The client: the peer, or from a trusted proxy the client it forwards for.
  bool Check(transport::Incoming& in, transport::Outgoing& out) override {
    const auto& proxies = limits_.trustedProxies;
    // A forwarded header from a peer that is not a listed proxy is ignored, not refused: any
    // client could write one, so the client address stays as the transport set it.
    if (in.forwardedFor.empty() || std::find(proxies.begin(), proxies.end(), in.peer) == proxies.end()) return true;
    if (!ForwardedForReadable(in.forwardedFor)) {
      // The line names the peer, as no client address has been settled yet, and leaves out the
      // header's text.
      ServiceLog().warning("%s %s %s: 400 X-Forwarded-For is not a list of at most %d addresses", in.peer,
                           in.web.method, in.web.path, static_cast<int>(kMaxForwardedHops));
      Engine::ErrorReply(in.web, out.web, 400, StandardReason(400),
                         "X-Forwarded-For is not a list of at most " + std::to_string(kMaxForwardedHops) +
                             " addresses");
      out.close = true;
      return false;
    }
    in.web.clientAddress = ResolveClientAddress(proxies, in.peer, in.forwardedFor);
    return true;
  }

  void Serve(transport::Incoming& in, transport::Outgoing& out) override {
    WebReply& reply = out.web;
    RequestReport resoconto;
    ObservedRequest osservata(osservatorio_.get(), in.web, reply, resoconto);  // observation hook
    // HEAD is answered as GET is, without the body.
    if (in.head) in.web.method = "GET";
    // The engine has its own boundary around actions, so this catches what escapes it and keeps
    // the exception from reaching the server's thread.
    try {
      engine_.Handle(in.web, reply, osservatorio_ ? &resoconto : nullptr);
    } catch (const std::exception& e) {
      // Drops whatever the engine had already written, so that no part of a half-made reply mixes
      // with the error.
      reply = WebReply{};
      Engine::ErrorReply(in.web, reply, 500, std::string(e.what()) + " [" + ErrorTypeName(e) + "]", e.what(),
                         ErrorTypeName(e));
      // Set by hand, since an engine left by an exception may not have filled the report.
      resoconto.status = "none";
      resoconto.messaggio = e.what();
    } catch (...) {
      reply = WebReply{};
      Engine::ErrorReply(in.web, reply, 500, StandardReason(500), "Unknown error");
      resoconto.status = "none";
      resoconto.messaggio = "Unknown error";
    }
    // Both catch blocks fall through to here, so the method is put back after a failure too.
    if (in.head) in.web.method = "HEAD";
    // A HEAD request is counted under no route: the table names GET and POST.
    if (in.head) resoconto.azione = nullptr;
    if (!osservata.Id().empty()) out.fields.emplace_back("X-Request-Id", osservata.Id());  // observation hook
    osservata.Finish();                                                                     // observation hook
  }

  void Refused(const transport::Incoming& in, const transport::Outgoing& out) override {
    // The engine never saw it: it tells what it would have known.
    RequestReport resoconto;
    if (osservatorio_) engine_.Descrivi(in.web, out.web, resoconto);
    ObservedRequest osservata(osservatorio_.get(), in.web, out.web, resoconto);  // observation hook
  }

  Engine& engine_;
  const FrontDoorLimits limits_;
  std::shared_ptr<Observer> osservatorio_;  // may be null; set before Start()
};

HttpListener::HttpListener(Engine& engine, std::uint16_t port, int initialAdmission, int servingAdmission,
                           FrontDoorLimits limits)
    : site_(std::make_unique<Terminals>(engine, limits)) {
  transport::ServerOptions options;
  // The site took its own copy of the limits in the initialiser above, so this move does not empty
  // the ones it reads.
  options.limits = std::move(limits);
  options.maxHeaderBytes = kMaxHeaderBytes;
  options.maxBodyBytes = kMaxRequestBodyBytes;
  options.initialAdmission = initialAdmission;
  options.servingAdmission = servingAdmission;
  options.keepAliveSeconds = kKeepAliveSeconds;
  // The server works on `*site_`, so the site must exist first and go last; the header declares
  // `site_` before `server_`, which gives that order of destruction.
  server_ = std::make_unique<transport::HttpServer>(*site_, port, std::move(options));
}

HttpListener::~HttpListener() {
  Stop();
  // With requests stuck, both pointers are released without deleting, because those threads still
  // use the objects; otherwise the members are destroyed as usual.
  if (!leftRunning_) return;
  [[maybe_unused]] auto* server = server_.release();
  [[maybe_unused]] auto* site = site_.release();
}

void HttpListener::Osserva(std::shared_ptr<Observer> osservatorio) {
  site_->osservatorio_ = std::move(osservatorio);
}

void HttpListener::Start() {
  // Comes before the warnings, so a port that cannot be bound throws before any of them is
  // written.
  server_->Start();
  for (const std::string& entry : site_->limits_.notProxies)
    ServiceLog().warning("ProxyFidati: \"%s\" is not an address and is left out", entry);
}

void HttpListener::Stop(std::chrono::milliseconds attesa, std::chrono::milliseconds dopoAnnullamento) {
  // False from the server means requests are still running. The `leftRunning_` test matters on a
  // repeated call, such as the destructor's after an explicit Stop(): the two objects are not
  // handed over twice.
  if (server_->Stop(attesa, dopoAnnullamento, onWaitExpired) || leftRunning_) return;
  // Stuck requests still run on the site and the server: both are left to the
  // process's end (see ~HttpListener).
  leftRunning_ = true;
  transport::LeftToProcessEnd(site_.get());
  transport::LeftToProcessEnd(server_.get());
}

// These counts stay readable after Stop(), even one that left requests running, since `server_` is
// given up only in the destructor.
int HttpListener::InFlight() const { return server_->InFlight(); }
long long HttpListener::BodyBytes() const { return server_->HeldBytes(); }
int HttpListener::OpenConnections() const { return server_->OpenConnections(); }
int HttpListener::WaitingConnections() const { return server_->WaitingConnections(); }
int HttpListener::BusyThreads() const { return server_->BusyThreads(); }
std::uint16_t HttpListener::Port() const { return server_->Port(); }

}  // namespace corvan
