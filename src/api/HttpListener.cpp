#include "api/HttpListener.h"

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/ThreadPool.h>
#include <Poco/URI.h>

#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "api/Engine.h"
#include "api/admin/RichiestaOsservata.h"
#include "base/Misure.h"
#include "base/ErrorTypeName.h"
#include "base/ServiceLog.h"
#include "Version.h"

namespace corvan {
namespace {

constexpr long long kMaxBodyKiB = kMaxRequestBodyBytes / 1024;

std::string TooLarge(int which) {
  return "Request size exceeded the max allowed size [" + std::to_string(kMaxBodyKiB) + " KiB] (" +
         std::to_string(which) + ")";
}

void Send(Poco::Net::HTTPServerResponse& response, const WebReply& reply) {
  response.setStatus(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(reply.status));
  response.setReason(reply.reason.empty() ? std::string(StandardReason(reply.status)) : reply.reason);
  response.setContentType(reply.contentType);
  response.setContentLength64(static_cast<Poco::Int64>(reply.body.size()));
  response.send().write(reply.body.data(), static_cast<std::streamsize>(reply.body.size()));
}

using AdmissionPtr = std::shared_ptr<HttpListener::Admission>;

class RequestHandler final : public Poco::Net::HTTPRequestHandler {
 public:
  RequestHandler(Engine& engine, AdmissionPtr admission) : engine_(engine), admission_(std::move(admission)) {}

  void handleRequest(Poco::Net::HTTPServerRequest& in, Poco::Net::HTTPServerResponse& out) override {
    WebRequest request;
    WebReply reply;
    RichiestaOsservata osservata(admission_->osservatorio.get(), request, reply);  // observation hook
    try {
      Fill(in, request);
      if (!DeclaredLengthTooLarge(in, out, request, reply)) Admit(in, out, request, reply);
    } catch (const Poco::Exception& e) {
      // The connection broke or timed out while the body was read: nobody waits
      // for a reply that could be understood.
      ServiceLog().warning("%s %s %s: request not read: %s", request.clientAddress, request.method, request.path,
                           e.displayText());
      out.setKeepAlive(false);
      if (out.sent()) return;
      reply = WebReply{};
      Engine::ErrorReply(request, reply, 400, StandardReason(400), e.displayText());
    } catch (const std::exception& e) {
      out.setKeepAlive(false);
      if (out.sent()) return;
      reply = WebReply{};
      Engine::ErrorReply(request, reply, 500, std::string(e.what()) + " [" + ErrorTypeName(e) + "]", e.what(),
                         ErrorTypeName(e));
    }
    if (admission_->stopping.load()) out.setKeepAlive(false);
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
    // A dual-stack socket shows IPv4 callers as ::ffff:a.b.c.d; the registry
    // keys them by their plain IPv4 form.
    Poco::Net::IPAddress host = in.clientAddress().host();
    if (host.family() == Poco::Net::IPAddress::IPv6 && host.isIPv4Mapped())
      host = Poco::Net::IPAddress(host.toString().substr(7));
    request.clientAddress = host.toString();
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

  // Reads the whole body, or fills `reply` with the refusal and returns false.
  static bool ReadBody(Poco::Net::HTTPServerRequest& in, Poco::Net::HTTPServerResponse& out, WebRequest& request,
                       WebReply& reply) {
    Poco::Int64 declared = in.getContentLength64();
    std::istream& body = in.stream();
    if (declared > 0) request.body.reserve(static_cast<size_t>(declared));
    char buffer[16384];
    while (body) {
      body.read(buffer, sizeof buffer);
      std::streamsize got = body.gcount();
      if (got <= 0) break;
      if (static_cast<long long>(request.body.size()) + got > kMaxRequestBodyBytes) {
        out.setKeepAlive(false);
        misure::CorpoRifiutato(misure::LimiteCorpo::Dimensione);  // metrics hook
        Engine::ErrorReply(request, reply, 413, TooLarge(2), TooLarge(2));
        ServiceLog().warning("%s %s %s: 413 body grew past the limit", request.clientAddress, request.method,
                             request.path);
        return false;
      }
      request.body.append(buffer, static_cast<size_t>(got));
    }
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
    int now = admission_->inFlight.fetch_add(1) + 1;
    struct Leave {
      HttpListener::Admission& a;
      ~Leave() { a.inFlight.fetch_sub(1); }
    } leave{*admission_};
    if (admission_->stopping.load()) {
      out.setKeepAlive(false);  // the body stays unread
      Engine::ErrorReply(request, reply, 503, StandardReason(503), "The service is stopping");
      return;
    }
    if (now > admission_->limit.load()) {
      out.setKeepAlive(false);  // the body stays unread
      misure::ConnessioneRifiutata(misure::LimiteConnessione::RichiesteInCorso);  // metrics hook
      Engine::ErrorReply(request, reply, 503, StandardReason(503), "Too many requests at once; retry shortly");
      ServiceLog().warning("%s %s %s: 503 over %d requests at once", request.clientAddress, request.method,
                           request.path, admission_->limit.load());
      return;
    }
    if (!ReadBody(in, out, request, reply)) return;
    engine_.Handle(request, reply);
    admission_->limit.store(admission_->servingLimit);
  }

  Engine& engine_;
  AdmissionPtr admission_;
};

class HandlerFactory final : public Poco::Net::HTTPRequestHandlerFactory {
 public:
  HandlerFactory(Engine& engine, AdmissionPtr admission) : engine_(engine), admission_(std::move(admission)) {}
  // Never returns nullptr (POCO would answer 501): unknown paths are the engine's 404.
  Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override {
    return new RequestHandler(engine_, admission_);
  }

 private:
  Engine& engine_;
  AdmissionPtr admission_;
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

HttpListener::HttpListener(Engine& engine, std::uint16_t port, int initialAdmission, int servingAdmission)
    : engine_(engine), port_(port), admission_(std::make_shared<Admission>()) {
  admission_->limit = initialAdmission;
  admission_->servingLimit = servingAdmission;
}

HttpListener::~HttpListener() { Stop(); }

void HttpListener::Start() {
  auto socket = std::make_unique<Poco::Net::ServerSocket>();
  // Dual-stack on all local addresses; SO_REUSEADDR for quick restarts but never
  // SO_REUSEPORT, so a second instance on the same port fails to bind.
  try {
    socket->bind6(Poco::Net::SocketAddress(Poco::Net::IPAddress::wildcard(Poco::Net::IPAddress::IPv6), port_), true,
                  false, false);
  } catch (const Poco::Net::NetException&) {
    *socket = Poco::Net::ServerSocket();
    socket->bind(Poco::Net::SocketAddress(Poco::Net::IPAddress(), port_), true, false);
  }
  socket->listen(kBacklog);
  port_ = socket->address().port();

  auto* params = new Poco::Net::HTTPServerParams;
  params->setMaxThreads(kServingAdmission + 256);
  params->setMaxQueued(kServingAdmission);
  params->setKeepAlive(true);
  params->setMaxKeepAliveRequests(0);  // unlimited
  params->setKeepAliveTimeout(Poco::Timespan(15, 0));
  params->setTimeout(Poco::Timespan(30, 0));
  params->setSoftwareVersion("CorvanTermSrv/" + std::to_string(CORVAN_VERSION_MAJOR) + "." +
                             std::to_string(CORVAN_VERSION_MINOR) + "." + std::to_string(CORVAN_VERSION_RELEASE));

  pool_ = std::make_unique<Poco::ThreadPool>(2, params->getMaxThreads(), 60);
  server_ = std::make_unique<Poco::Net::HTTPServer>(new HandlerFactory(engine_, admission_), *pool_, *socket, params);
  socket_ = std::move(socket);
  server_->start();
}

void HttpListener::Stop(std::chrono::milliseconds attesa, std::chrono::milliseconds dopoAnnullamento) {
  if (!server_) return;
  using Clock = std::chrono::steady_clock;
  // No new connections, and the port is free for a new instance at once.
  admission_->stopping = true;
  server_->stop();
  socket_->close();

  auto idle = [this] { return admission_->inFlight.load() == 0; };
  if (!WaitUntil(Clock::now() + attesa, idle)) {
    ServiceLog().warning("Stopping: %d requests still running after %ld ms", admission_->inFlight.load(),
                         static_cast<long>(attesa.count()));
    if (alAttesaScaduta) alAttesaScaduta();
    WaitUntil(Clock::now() + dopoAnnullamento, idle);
  }

  // Closes every connection left, idle ones included; a request still running
  // keeps its thread, which nothing here waits for.
  server_->stopAll(true);
  bool allEnded = WaitUntil(Clock::now() + std::chrono::seconds(1), [this] { return pool_->used() == 0; });
  if (allEnded) {
    pool_->joinAll();
    server_.reset();
    pool_.reset();
  } else {
    ServiceLog().error("Stopping: %d requests left running", admission_->inFlight.load());
    // Deliberately never freed: the stuck threads run on these objects until
    // the process ends (and the leak checker is told so).
    NonLiberare(server_.release());
    NonLiberare(pool_.release());
  }
  socket_.reset();
}

}  // namespace corvan
