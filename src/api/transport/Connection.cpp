#include "api/transport/Connection.h"

#include <boost/asio/defer.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_suffix.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/field.hpp>

#include <sys/socket.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "api/engine/Engine.h"
#include "api/transport/HttpServer.h"
#include "base/CaseInsensitive.h"
#include "base/Metrics.h"
#include "base/ServiceLog.h"

namespace corvan::transport {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using boost::system::error_code;

namespace {

// The bytes asked of the socket in one read.
constexpr std::size_t kReadChunk = 16 * 1024;
// How long the bytes a client still sends after a refusal are read and dropped.
constexpr std::chrono::milliseconds kLingerTime{2000};

std::string_view ToView(boost::beast::string_view s) { return {s.data(), s.size()}; }

// The reason phrase (and message) of a body over the bound: "(1)" when its
// declared length is, "(2)" when the bytes read are.
std::string TooLarge(long long most, int which) {
  return "Request size exceeded the max allowed size [" + std::to_string(most / 1024) + " KiB] (" +
         std::to_string(which) + ")";
}

// The Date field's value, made once a second per thread.
const std::string& HttpDate() {
  thread_local time_t made = 0;
  thread_local std::string text;
  const time_t now = ::time(nullptr);
  if (now != made) {
    made = now;
    tm parts{};
    gmtime_r(&now, &parts);
    std::array<char, 64> out{};
    const size_t n = strftime(out.data(), out.size(), "%a, %d %b %Y %H:%M:%S GMT", &parts);
    text.assign(out.data(), n);
  }
  return text;
}

// A reason phrase fit for a status line: no control characters.
std::string Phrase(const WebReply& reply) {
  std::string phrase = reply.reason.empty() ? std::string(StandardReason(reply.status)) : reply.reason;
  for (char& c : phrase)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  return phrase;
}

}  // namespace

Connection::Connection(std::shared_ptr<ServerState> state, WorkPool& pool, asio::ip::tcp::socket socket,
                       std::string peer, bool counted)
    : state_(std::move(state)),
      pool_(pool),
      socket_(std::move(socket)),
      timer_(socket_.get_executor()),
      peer_(std::move(peer)),
      counted_(counted) {
  error_code ignored;
  socket_.non_blocking(true, ignored);  // reads and writes are tried at once
  std::lock_guard guard(state_->lock);
  state_->open.insert(this);
}

Connection::~Connection() {
  ReleaseRequest();
  GiveBuffered(buffer_.size());
  SetPhase(Phase::Closing);
  if (counted_) state_->perAddress.Leave(peer_);
  std::lock_guard guard(state_->lock);
  state_->open.erase(this);
}

void Connection::Start() {
  state_->waiting.fetch_add(1);  // Idle, the phase it begins in
  // Posted, never run inside the acceptor's handler: the request it may read
  // at once is served on the thread that reads it.
  asio::post(socket_.get_executor(), [self = shared_from_this()] { self->WaitIdle(); });
}

void Connection::Stop() {
  asio::post(socket_.get_executor(), [self = shared_from_this()] {
    switch (self->phase_) {
      case Phase::Idle:
        self->Close();
        break;
      case Phase::Header:
      case Phase::Body:
        self->Refuse(503, StandardReason(503), "The service is stopping");
        break;
      default:
        break;  // the reply on its way closes the connection
    }
  });
}

bool Connection::Abort(std::function<void()> done) {
  {
    std::lock_guard guard(servingLock_);
    if (serving_) {
      // The strand is held by the site: the socket is shut here (its client
      // sees the end), and the reply, once the site returns, finds it so.
      ::shutdown(socket_.native_handle(), SHUT_RDWR);
      return false;
    }
  }
  asio::post(socket_.get_executor(), [self = shared_from_this(), done = std::move(done)] {
    self->Close();
    done();
  });
  return true;
}

void Connection::SetPhase(Phase phase) {
  const bool wasWaiting = phase_ == Phase::Idle || phase_ == Phase::Header;
  const bool waits = phase == Phase::Idle || phase == Phase::Header;
  if (wasWaiting && !waits) state_->waiting.fetch_sub(1);
  if (!wasWaiting && waits) state_->waiting.fetch_add(1);
  phase_ = phase;
}

void Connection::WaitIdle() {
  if (state_->stopping.load()) {
    Close();
    return;
  }
  SetPhase(Phase::Idle);
  // A waiting connection holds no buffer and no parser.
  if (buffer_.size() == 0) buffer_ = boost::beast::flat_buffer();
  parser_.reset();
  Arm(std::chrono::seconds(state_->options.keepAliveSeconds), Timeout::Idle);
  ReadSome();
}

void Connection::OnReadable(const error_code& ec) {
  waitPending_ = false;
  const bool reading = phase_ == Phase::Idle || phase_ == Phase::Header || phase_ == Phase::Body;
  if (!reading || continuing_) return;  // bytes for later: the next read finds them
  if (ec) {
    if (ec != asio::error::operation_aborted) Close();
    return;
  }
  ReadSome();
}

void Connection::BeginRequest() {
  SetPhase(Phase::Header);
  headerRead_ = false;
  admitted_ = false;
  skipBody_ = false;
  in_ = Incoming{};
  in_.peer = peer_;
  in_.web.clientAddress = peer_;
  meter_ = Meter{};
  parser_.emplace();
  parser_->header_limit(static_cast<std::uint32_t>(state_->options.maxHeaderBytes));
  parser_->body_limit(boost::none);  // the metered body holds the bound
  // The request's deadline runs from its first byte.
  Arm(state_->options.limits.requestDeadline, Timeout::Deadline);
}

void Connection::ReadSome() {
  if (!waitPending_) {
    // Asked for before the read: bytes that come after it ring the wait.
    waitPending_ = true;
    socket_.async_wait(asio::ip::tcp::socket::wait_read,
                       [self = shared_from_this()](const error_code& ec) { self->OnReadable(ec); });
  } else if (drained_) {
    return;  // the wait rings when bytes come
  }
  // Read into the stack and kept in a buffer just as large, so that a
  // connection holds no more than the bytes it has sent (a trickling header
  // holds little).
  std::array<char, kReadChunk> scratch;
  error_code ec;
  const std::size_t bytes = socket_.read_some(asio::buffer(scratch), ec);
  if (ec == asio::error::would_block || ec == asio::error::try_again) {
    drained_ = true;
    return;
  }
  drained_ = bytes < scratch.size();
  if (!ec) {
    std::memcpy(buffer_.prepare(bytes).data(), scratch.data(), bytes);
    buffer_.commit(bytes);
  }
  if (phase_ == Phase::Idle) {
    if (ec) {
      Close();  // the client ended the connection between requests
      return;
    }
    BeginRequest();
  }
  OnRead(ec, bytes);
}

void Connection::OnRead(const error_code& ec, std::size_t bytes) {
  if (ec) {
    // The client went away (or broke the connection) before its request was whole.
    if (phase_ == Phase::Body)
      ServiceLog().warning("%s %s %s: request not read: the connection ended before the body", in_.web.clientAddress,
                           in_.web.method, in_.web.path);
    Close();
    return;
  }
  if (!state_->memory.Take(static_cast<long long>(bytes))) {
    buffer_.consume(bytes);
    metrics::BodyRefused(metrics::BodyLimit::ClientBudget);        // metrics hook
    const long mib = static_cast<long>(state_->memory.Budget() / (1024 * 1024));
    if (!headerRead_)
      ServiceLog().warning("%s: 503 request header over the memory for requests (%ld MiB)", peer_, mib);
    else
      ServiceLog().warning("%s %s %s: 503 body over the memory for request bodies (%ld MiB)", in_.web.clientAddress,
                           in_.web.method, in_.web.path, mib);
    Refuse(503, StandardReason(503), "Too much request data at once; retry shortly");
    return;
  }
  bufferCharge_ += static_cast<long long>(bytes);
  Parse();
}

void Connection::GiveBuffered(std::size_t bytes) {
  const long long n = std::min(static_cast<long long>(bytes), bufferCharge_);
  if (n <= 0) return;
  bufferCharge_ -= n;
  state_->memory.Give(n);
}

void Connection::Parse() {
  for (;;) {
    if (parser_->is_done()) {
      Dispatch();
      return;
    }
    if (buffer_.size() == 0) {
      ReadSome();
      return;
    }
    const bool headerBefore = parser_->is_header_done();
    // Bytes of a body move from the read buffer into the body's own: they are
    // counted once, in the body, as they move.
    if (headerBefore) {
      state_->memory.Give(bufferCharge_);
      bufferCharge_ = 0;
    }
    boost::beast::error_code ec;
    const auto data = buffer_.data();
    const std::size_t used = parser_->put(data, ec);
    if (headerBefore) {
      bufferCharge_ = static_cast<long long>(buffer_.size() - used);
      state_->memory.Force(bufferCharge_);
    }
    if (!headerBefore && parser_->is_header_done()) {
      // The header's bytes stay charged, as the parser's, until the request ends.
      const bool folded = FoldsLines(std::string_view(static_cast<const char*>(data.data()), used));
      buffer_.consume(used);
      bufferCharge_ -= static_cast<long long>(used);
      headerCharge_ += static_cast<long long>(used);
      headerRead_ = true;
      if (!OnHeader(folded)) return;
      continue;
    }
    buffer_.consume(used);
    if (!headerBefore) GiveBuffered(used);
    if (ec == http::error::need_more) {
      ReadSome();
      return;
    }
    if (ec) {
      ParseFault(ec);
      return;
    }
    if (used == 0 && !parser_->is_done()) {
      ReadSome();
      return;
    }
  }
}

bool Connection::OnHeader(bool folded) {
  const auto& header = parser_->get();
  version_ = header.version();
  in_.web.method = std::string(ToView(header.method_string()));
  const std::string_view target = ToView(header.target());
  in_.web.path = std::string(target.substr(0, target.find_first_of("?#")));
  in_.head = header.method() == http::verb::head;
  auto field = [&header](http::field name) {
    const auto it = header.find(name);
    return it == header.end() ? std::string() : std::string(ToView(it->value()));
  };
  in_.web.accept = field(http::field::accept);
  in_.web.contentType = field(http::field::content_type);
  // Every field as it came, for what the engine looks at itself (the
  // Idempotency-Key); the header is bounded, so these are too.
  in_.web.headers.clear();
  for (const auto& f : header)
    in_.web.headers.emplace_back(std::string(ToView(f.name_string())), std::string(ToView(f.value())));
  in_.host = field(http::field::host);
  in_.authorization = field(http::field::authorization);
  for (auto [it, end] = header.equal_range("X-Forwarded-For"); it != end; ++it) {
    if (!in_.forwardedFor.empty()) in_.forwardedFor += ',';
    in_.forwardedFor += ToView(it->value());
  }
  const auto declared = parser_->content_length();
  in_.hasBody = parser_->chunked() || (declared && *declared > 0);

  const FramingFault fault = CheckFraming(header, folded);
  if (fault.status != 0) {
    ServiceLog().warning("%s %s %s: %d %s; connection closed", peer_, in_.web.method, in_.web.path, fault.status,
                         std::string(fault.message));
    Refuse(fault.status, StandardReason(fault.status), fault.message);
    return false;
  }
  Outgoing refusal;
  if (!state_->site->Check(in_, refusal)) {
    Refuse(std::move(refusal));
    return false;
  }
  const long long most = state_->options.maxBodyBytes;
  if (most > 0 && declared && static_cast<long long>(*declared) > most) {
    // Refused before admission: nothing of the body is read.
    metrics::BodyRefused(metrics::BodyLimit::Size);             // metrics hook
    ServiceLog().warning("%s %s %s: 413 declared length %ld", in_.web.clientAddress, in_.web.method, in_.web.path,
                         static_cast<long>(*declared));
    const std::string reason = TooLarge(most, 1);
    Refuse(413, reason, reason);
    return false;
  }
  if (!state_->admission.Enter()) {
    metrics::ConnectionRefused(metrics::ConnectionLimit::RequestsInFlight);       // metrics hook
    ServiceLog().warning("%s %s %s: 503 over %d requests at once", in_.web.clientAddress, in_.web.method,
                         in_.web.path, state_->admission.Limit());
    Refuse(503, StandardReason(503), "Too many requests at once; retry shortly");
    return false;
  }
  admitted_ = true;
  if (state_->stopping.load()) {
    Refuse(503, StandardReason(503), "The service is stopping");
    return false;
  }
  // The bytes of the body that came with the header are already counted.
  if (most > 0 && declared && static_cast<long long>(*declared) > state_->memory.Left() + bufferCharge_) {
    metrics::BodyRefused(metrics::BodyLimit::ClientBudget);        // metrics hook
    ServiceLog().warning("%s %s %s: 503 declared length over the memory for request bodies (%ld MiB)",
                         in_.web.clientAddress, in_.web.method, in_.web.path,
                         static_cast<long>(state_->memory.Budget() / (1024 * 1024)));
    Refuse(503, StandardReason(503), "Too much request data at once; retry shortly");
    return false;
  }
  meter_.memory = &state_->memory;
  meter_.most = most;
  parser_->get().body().meter = &meter_;
  if (in_.hasBody && most == 0) {
    // Bodies are not read here: served as it stands, and the connection
    // closes after the reply.
    skipBody_ = true;
    Dispatch();
    return false;
  }
  if (!parser_->is_done()) SetPhase(Phase::Body);
  const auto expect = header.find(http::field::expect);
  if (in_.hasBody && version_ == 11 && expect != header.end() && EqualsNoCase(ToView(expect->value()), "100-continue") &&
      buffer_.size() == 0) {
    SendContinue();
    return false;
  }
  return true;
}

void Connection::SendContinue() {
  static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
  error_code ec;
  const std::size_t sent = asio::write(socket_, asio::buffer(kContinue), ec);
  if (!ec) {
    Parse();
    return;
  }
  if (ec != asio::error::would_block && ec != asio::error::try_again) {
    Close();
    return;
  }
  continuing_ = true;
  asio::async_write(socket_, asio::buffer(kContinue) + sent,
                    [self = shared_from_this()](const error_code& ec, std::size_t) {
                      self->continuing_ = false;
                      if (self->phase_ != Phase::Body && self->phase_ != Phase::Header) return;
                      if (ec) {
                        self->Close();
                        return;
                      }
                      self->Parse();
                    });
}

void Connection::ParseFault(const boost::system::error_code& ec) {
  if (ec == http::error::header_limit) {
    ServiceLog().warning("%s: 431 request header longer than %ld bytes; connection closed", peer_,
                         static_cast<long>(state_->options.maxHeaderBytes));
    metrics::BodyRefused(metrics::BodyLimit::Size);             // metrics hook
    Refuse(431, "Request Header Fields Too Large",
           "The request header is longer than " + std::to_string(state_->options.maxHeaderBytes) +
               " bytes; connection closed");
    return;
  }
  if (meter_.fault == Meter::Fault::TooLarge) {
    metrics::BodyRefused(metrics::BodyLimit::Size);             // metrics hook
    ServiceLog().warning("%s %s %s: 413 body grew past the limit", in_.web.clientAddress, in_.web.method,
                         in_.web.path);
    const std::string reason = TooLarge(state_->options.maxBodyBytes, 2);
    Refuse(413, reason, reason);
    return;
  }
  if (meter_.fault == Meter::Fault::OverBudget) {
    metrics::BodyRefused(metrics::BodyLimit::ClientBudget);        // metrics hook
    ServiceLog().warning("%s %s %s: 503 body over the memory for request bodies (%ld MiB)", in_.web.clientAddress,
                         in_.web.method, in_.web.path, static_cast<long>(state_->memory.Budget() / (1024 * 1024)));
    Refuse(503, StandardReason(503), "Too much request data at once; retry shortly");
    return;
  }
  if (!headerRead_) {
    ServiceLog().warning("%s: 400 malformed request header; connection closed", peer_);
    Refuse(400, StandardReason(400), "Malformed request");
  } else {
    ServiceLog().warning("%s %s %s: 400 malformed request body; connection closed", in_.web.clientAddress,
                         in_.web.method, in_.web.path);
    Refuse(400, StandardReason(400), "Malformed request body");
  }
}

void Connection::Dispatch() {
  Disarm();  // the request is whole: the site's time is not the client's
  SetPhase(Phase::Working);
  keepAlive_ = parser_->keep_alive() && !skipBody_;
  in_.web.body = std::move(parser_->get().body().text);
  if (state_->stopping.load()) {
    // Its body was still arriving when the stop began: it never runs.
    SetPhase(Phase::Body);
    Refuse(503, StandardReason(503), "The service is stopping");
    return;
  }
  WorkPool::Turn turn = pool_.Enter();
  if (turn == WorkPool::Turn::Full) {
    std::function<void()> resume = Resume();
    turn = pool_.Queue(resume);
  }
  switch (turn) {
    case WorkPool::Turn::Now:
      ServeHere();
      return;
    case WorkPool::Turn::Queued:
      return;
    case WorkPool::Turn::Full:
    case WorkPool::Turn::Closed:
      SetPhase(Phase::Body);
      Refuse(503, StandardReason(503), "The service is stopping");
      return;
  }
}

void Connection::ServeHere() {
  {
    std::lock_guard guard(servingLock_);
    serving_ = true;
  }
  Outgoing out;
  state_->site->Serve(in_, out);
  {
    std::lock_guard guard(servingLock_);
    serving_ = false;
  }
  // The reply is written before the thread takes the work queued meanwhile.
  Answer(std::move(out));
  pool_.Leave();
}

std::function<void()> Connection::Resume() {
  // Deferred: run by the strand after the handler that gives the turn.
  return [self = shared_from_this()] {
    asio::defer(self->socket_.get_executor(), [self] { self->ServeQueued(); });
  };
}

void Connection::ServeQueued() {
  std::function<void()> resume = Resume();
  switch (pool_.Queue(resume, true)) {
    case WorkPool::Turn::Now:
      if (phase_ == Phase::Working) {
        ServeHere();
        return;
      }
      ReleaseRequest();  // closed meanwhile (the stop): it never runs
      pool_.Leave();
      return;
    case WorkPool::Turn::Queued:
      return;
    case WorkPool::Turn::Full:
    case WorkPool::Turn::Closed:
      if (phase_ != Phase::Working) {
        ReleaseRequest();
        return;
      }
      SetPhase(Phase::Body);
      Refuse(503, StandardReason(503), "The service is stopping");
      return;
  }
}

void Connection::Answer(Outgoing out) {
  if (phase_ != Phase::Working) {
    ReleaseRequest();  // closed meanwhile
    return;
  }
  // The request's bytes go; it stays admitted until its reply is written, so
  // that a stop waits for the reply too.
  ReleaseMemory();
  in_.web.body = std::string();  // the site is done with it; its charge went with it
  state_->admission.Served();
  const bool keep = keepAlive_ && !out.close && !state_->stopping.load();
  Write(std::move(out), keep);
}

void Connection::Write(Outgoing out, bool keepAlive) {
  const WebReply& reply = out.web;
  wire_.clear();
  wire_ += "HTTP/1.1 ";
  wire_ += std::to_string(reply.status);
  wire_ += ' ';
  wire_ += Phrase(reply);
  wire_ += "\r\nServer: ";
  wire_ += state_->options.serverName;
  wire_ += "\r\nDate: ";
  wire_ += HttpDate();
  if (!reply.contentType.empty()) {
    wire_ += "\r\nContent-Type: ";
    wire_ += reply.contentType;
  }
  wire_ += "\r\nContent-Length: ";
  wire_ += std::to_string(reply.body.size());
  for (const auto& [name, value] : reply.headers) {
    wire_ += "\r\n";
    wire_ += name;
    wire_ += ": ";
    wire_ += value;
  }
  for (const auto& [name, value] : out.fields) {
    wire_ += "\r\n";
    wire_ += name;
    wire_ += ": ";
    wire_ += value;
  }
  if (!keepAlive)
    wire_ += "\r\nConnection: Close";
  else if (version_ == 10)
    wire_ += "\r\nConnection: Keep-Alive";
  wire_ += "\r\n\r\n";
  body_ = in_.head ? std::string() : std::move(out.web.body);
  SetPhase(Phase::Writing);
  const std::array<asio::const_buffer, 2> buffers{asio::buffer(wire_), asio::buffer(body_)};
  error_code ec;
  const std::size_t sent = asio::write(socket_, buffers, ec);
  if (ec != asio::error::would_block && ec != asio::error::try_again) {
    OnWritten(ec, keepAlive);
    return;
  }
  // The socket takes the rest when the client reads.
  Arm(std::chrono::seconds(state_->options.keepAliveSeconds), Timeout::Write);
  boost::beast::buffers_suffix<std::array<asio::const_buffer, 2>> rest(buffers);
  rest.consume(sent);
  asio::async_write(socket_, rest, [self = shared_from_this(), keepAlive](const error_code& ec, std::size_t) {
    self->OnWritten(ec, keepAlive);
  });
}

void Connection::OnWritten(const error_code& ec, bool keepAlive) {
  if (phase_ != Phase::Writing) return;
  if (ec) {
    Close();
    return;
  }
  Disarm();
  body_ = std::string();
  ReleaseRequest();
  if (!keepAlive || state_->stopping.load()) {
    Linger();
    return;
  }
  if (buffer_.size() > 0) {
    // The next request came with this one: read at once, under its own
    // deadline, once this handler has returned (a long pipeline does not
    // deepen the stack).
    asio::post(socket_.get_executor(), [self = shared_from_this()] {
      if (self->phase_ != Phase::Writing) return;  // closed meanwhile
      self->BeginRequest();
      self->Parse();
    });
  } else {
    WaitIdle();
  }
}

void Connection::Refuse(int status, std::string_view reason, std::string_view message) {
  Outgoing out;
  Engine::ErrorReply(in_.web, out.web, status, reason, message);
  Refuse(std::move(out));
}

void Connection::Refuse(Outgoing out) {
  if (headerRead_) state_->site->Refused(in_, out);
  ReleaseRequest();
  // What the request held goes with its charge: the body read so far, the
  // header, the body handed over.
  parser_.reset();
  in_.web.body = std::string();
  error_code ignored;
  socket_.cancel(ignored);  // the read or wait in progress ends unheeded
  // The header may not have been read: the reply takes the request's version
  // only when it was.
  if (!headerRead_) version_ = 11;
  in_.head = in_.head && headerRead_;
  Write(std::move(out), false);
}

void Connection::Linger() {
  SetPhase(Phase::Closing);
  error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  GiveBuffered(buffer_.size());
  buffer_ = boost::beast::flat_buffer();
  Arm(kLingerTime, Timeout::Linger);
  Drain();
}

void Connection::Drain() {
  socket_.async_read_some(buffer_.prepare(kReadChunk), [self = shared_from_this()](const error_code& ec, std::size_t) {
    if (ec) {
      self->Close();
      return;
    }
    self->Drain();  // dropped: nothing is committed
  });
}

void Connection::Close() {
  // A request on a work thread stays admitted until it leaves the site
  // (Answer, or Work when the I/O threads are gone).
  if (phase_ == Phase::Working)
    ReleaseMemory();
  else
    ReleaseRequest();
  if (phase_ != Phase::Working) {
    parser_.reset();
    in_.web.body = std::string();
  }
  SetPhase(Phase::Closing);
  // The timer goes for good (its wait holds the connection).
  armed_ = false;
  timerSet_ = false;
  ++timerGeneration_;
  timer_.cancel();
  error_code ignored;
  socket_.close(ignored);
  GiveBuffered(buffer_.size());
}

void Connection::Arm(std::chrono::milliseconds after, Timeout kind) {
  const Clock::time_point now = Clock::now();
  armed_ = true;
  timeout_ = kind;
  deadline_ = now + after;
  if (timerSet_ && timerAt_ <= deadline_) return;  // it rings first, and is set again then
  // Set for the shortest time a connection waits, at most the deadline: the
  // deadlines of the next requests, armed within that time, find it set
  // before them and leave it alone.
  const auto shortest = std::min<std::chrono::milliseconds>(state_->options.limits.requestDeadline,
                                                            std::chrono::seconds(state_->options.keepAliveSeconds));
  SetTimer(std::min(deadline_, now + shortest));
}

void Connection::Disarm() { armed_ = false; }

void Connection::SetTimer(Clock::time_point at) {
  const unsigned generation = ++timerGeneration_;
  timerSet_ = true;
  timerAt_ = at;
  timer_.expires_at(at);
  timer_.async_wait([self = shared_from_this(), generation](const error_code& ec) {
    if (ec || generation != self->timerGeneration_) return;
    self->timerSet_ = false;
    self->OnTimer();
  });
}

void Connection::OnTimer() {
  if (!armed_) return;
  if (Clock::now() < deadline_) {
    SetTimer(deadline_);
    return;
  }
  armed_ = false;
  OnTimeout(timeout_);
}

void Connection::OnTimeout(Timeout kind) {
  switch (kind) {
    case Timeout::Idle:
    case Timeout::Write:
    case Timeout::Linger:
      Close();
      return;
    case Timeout::Deadline: {
      if (phase_ != Phase::Header && phase_ != Phase::Body) return;
      const long seconds = static_cast<long>(state_->options.limits.requestDeadline.count() / 1000);
      if (!headerRead_)
        ServiceLog().warning("%s: 408 the request did not arrive within %ld s; connection closed", peer_, seconds);
      else
        ServiceLog().warning("%s %s %s: 408 the request did not arrive within %ld s; connection closed",
                             in_.web.clientAddress, in_.web.method, in_.web.path, seconds);
      metrics::BodyRefused(metrics::BodyLimit::Deadline);       // metrics hook
      Refuse(408, StandardReason(408), "The request did not arrive within its time; connection closed");
      return;
    }
  }
}

void Connection::ReleaseRequest() {
  if (admitted_) {
    admitted_ = false;
    state_->admission.Leave();
  }
  ReleaseMemory();
}

void Connection::ReleaseMemory() {
  if (headerCharge_ > 0) state_->memory.Give(headerCharge_);
  headerCharge_ = 0;
  meter_.Release();
}

}  // namespace corvan::transport
