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

#include "api/Engine.h"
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

class RequestHandler final : public Poco::Net::HTTPRequestHandler {
 public:
  RequestHandler(Engine& engine, HttpListener::Admission& admission) : engine_(engine), admission_(admission) {}

  void handleRequest(Poco::Net::HTTPServerRequest& in, Poco::Net::HTTPServerResponse& out) override {
    WebRequest request;
    WebReply reply;
    try {
      Fill(in, request);
      if (ReadBody(in, out, request, reply)) {
        Admit(request, reply);
      }
    } catch (const Poco::Exception& e) {
      // The connection broke or timed out while the body was read: nobody waits
      // for a reply that could be understood.
      ServiceLog().warning("%s %s %s: request not read: %s", request.clientAddress, request.method, request.path,
                           e.displayText());
      out.setKeepAlive(false);
      if (out.sent()) return;
      Engine::ErrorReply(request, reply, 400, StandardReason(400), e.displayText());
    } catch (const std::exception& e) {
      out.setKeepAlive(false);
      if (out.sent()) return;
      Engine::ErrorReply(request, reply, 500, std::string(e.what()) + " [" + ErrorTypeName(e) + "]", e.what(),
                         ErrorTypeName(e));
    }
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

  // Reads the whole body, or fills `reply` with the 413 refusal and returns false.
  static bool ReadBody(Poco::Net::HTTPServerRequest& in, Poco::Net::HTTPServerResponse& out, WebRequest& request,
                       WebReply& reply) {
    Poco::Int64 declared = in.getContentLength64();
    if (declared > kMaxRequestBodyBytes) {
      out.setKeepAlive(false);  // the body stays unread
      Engine::ErrorReply(request, reply, 413, TooLarge(1), TooLarge(1));
      ServiceLog().warning("%s %s %s: 413 declared length %Ld", request.clientAddress, request.method,
                           request.path, static_cast<Poco::Int64>(declared));
      return false;
    }
    std::istream& body = in.stream();
    if (declared > 0) request.body.reserve(static_cast<size_t>(declared));
    char buffer[16384];
    while (body) {
      body.read(buffer, sizeof buffer);
      std::streamsize got = body.gcount();
      if (got <= 0) break;
      if (static_cast<long long>(request.body.size()) + got > kMaxRequestBodyBytes) {
        out.setKeepAlive(false);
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

  void Admit(const WebRequest& request, WebReply& reply) {
    int now = admission_.inFlight.fetch_add(1) + 1;
    struct Leave {
      HttpListener::Admission& a;
      ~Leave() { a.inFlight.fetch_sub(1); }
    } leave{admission_};
    if (now > admission_.limit.load()) {
      Engine::ErrorReply(request, reply, 503, StandardReason(503), "Too many requests at once; retry shortly");
      ServiceLog().warning("%s %s %s: 503 over %d requests at once", request.clientAddress, request.method,
                           request.path, admission_.limit.load());
      return;
    }
    engine_.Handle(request, reply);
    admission_.limit.store(admission_.servingLimit);
  }

  Engine& engine_;
  HttpListener::Admission& admission_;
};

class HandlerFactory final : public Poco::Net::HTTPRequestHandlerFactory {
 public:
  HandlerFactory(Engine& engine, HttpListener::Admission& admission) : engine_(engine), admission_(admission) {}
  // Never returns nullptr (POCO would answer 501): unknown paths are the engine's 404.
  Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override {
    return new RequestHandler(engine_, admission_);
  }

 private:
  Engine& engine_;
  HttpListener::Admission& admission_;
};

}  // namespace

HttpListener::HttpListener(Engine& engine, std::uint16_t port, int initialAdmission, int servingAdmission)
    : engine_(engine), port_(port) {
  admission_.limit = initialAdmission;
  admission_.servingLimit = servingAdmission;
}

HttpListener::~HttpListener() { Stop(); }

void HttpListener::Start() {
  Poco::Net::ServerSocket socket;
  // Dual-stack on all local addresses; SO_REUSEADDR for quick restarts but never
  // SO_REUSEPORT, so a second instance on the same port fails to bind.
  try {
    socket.bind6(Poco::Net::SocketAddress(Poco::Net::IPAddress::wildcard(Poco::Net::IPAddress::IPv6), port_), true,
                 false, false);
  } catch (const Poco::Net::NetException&) {
    socket = Poco::Net::ServerSocket();
    socket.bind(Poco::Net::SocketAddress(Poco::Net::IPAddress(), port_), true, false);
  }
  socket.listen(kBacklog);
  port_ = socket.address().port();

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
  server_ = std::make_unique<Poco::Net::HTTPServer>(new HandlerFactory(engine_, admission_), *pool_, socket, params);
  server_->start();
}

void HttpListener::Stop() {
  if (server_) {
    server_->stopAll(true);
    server_.reset();
  }
  if (pool_) {
    pool_->joinAll();
    pool_.reset();
  }
}

}  // namespace corvan
