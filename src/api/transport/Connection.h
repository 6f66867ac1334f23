#pragma once
// One client connection, from its accept to its close. Everything it does
// runs on its strand, one thread at a time and never blocking but for the
// site's Serve(): the thread that has read a whole request serves it there,
// once the pool has left others free for the other connections' bytes (or
// the request waits its turn in the pool, and is served in the strand when it
// comes). A connection that waits, trickles or is kept alive holds no thread.
//
// Reads and writes are tried at once on the non-blocking socket; a wait for
// the socket (asked for before the read that may find nothing, so that bytes
// arriving in between are never missed) brings the rest, and only a reply the
// socket does not take whole is written by an asynchronous write. Timers are
// set lazily: a deadline that a set timer precedes leaves it alone, and the
// timer that rings before the deadline is set again.
//
// A request's life on it: waiting for a first byte (no buffer held, closed
// after the keep-alive time), its header read by Beast's parser within the
// header bound, checked (framing, the site's Check, a declared length over
// the body bound, admission, memory), its body read into a metered body,
// served on a work thread, answered; then the next one, already buffered
// (pipelined) or awaited. From the first byte of a request to the end of its
// body it has the request deadline; the bytes it holds (read and not parsed,
// its header, its body) are charged to the request memory as they arrive and
// given back when it ends. A refusal is answered, the connection is shut for
// sending, and what the client still sends is read and dropped for a short
// while so that the refusal reaches it before the close.

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "api/transport/RequestReading.h"
#include "api/transport/Site.h"
#include "api/transport/WorkPool.h"

namespace corvan::transport {

struct ServerState;

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  // `socket`'s executor must be a strand of its own, on the I/O context that
  // `pool`'s threads run (one of `state`'s). `counted`: held to the
  // per-address bound (already entered for `peer`).
  Connection(std::shared_ptr<ServerState> state, WorkPool& pool, boost::asio::ip::tcp::socket socket,
             std::string peer, bool counted);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Begins serving. From any thread.
  void Start();
  // The listener stops: a request not yet admitted or whose body is still
  // arriving is answered 503 and never runs; a waiting connection closes; a
  // reply on its way goes, then the connection closes. From any thread.
  void Stop();
  // Closes at once, whatever it does, then calls `done` (on its strand); true.
  // While its site serves it, the socket is shut at once (its client sees
  // the end) and it closes when the site returns, without `done`: false.
  // From any thread.
  bool Abort(std::function<void()> done);

 private:
  enum class Phase { Idle, Header, Body, Working, Writing, Closing };
  enum class Timeout { Idle, Deadline, Write, Linger };

  using Clock = std::chrono::steady_clock;

  void SetPhase(Phase phase);
  void WaitIdle();
  void OnReadable(const boost::system::error_code& ec);
  void BeginRequest();
  void ReadSome();
  void OnRead(const boost::system::error_code& ec, std::size_t bytes);
  void Parse();
  bool OnHeader(bool folded);
  void ParseFault(const boost::system::error_code& ec);
  void Dispatch();
  // Serves the request on this thread, in the strand, and answers it.
  void ServeHere();
  // What the pool calls when a request that waited for a thread has its
  // turn: ServeQueued() in the strand.
  std::function<void()> Resume();
  void ServeQueued();
  void Answer(Outgoing out);
  void Write(Outgoing out, bool keepAlive);
  void OnWritten(const boost::system::error_code& ec, bool keepAlive);
  void SendContinue();
  // Answers `status` with the web layer's error reply and closes.
  void Refuse(int status, std::string_view reason, std::string_view message);
  void Refuse(Outgoing out);
  void Linger();
  void Drain();
  void Close();
  void Arm(std::chrono::milliseconds after, Timeout kind);
  void Disarm();
  void SetTimer(Clock::time_point at);
  void OnTimer();
  void OnTimeout(Timeout kind);
  // Gives back the admission and the memory of the request now read (bytes
  // read beyond it, pipelined, stay charged). Called again, does nothing.
  void ReleaseRequest();
  // Gives back the memory of the request now read; its admission stays.
  void ReleaseMemory();
  void GiveBuffered(std::size_t bytes);

  const std::shared_ptr<ServerState> state_;
  WorkPool& pool_;  // kept alive by `state_`
  boost::asio::ip::tcp::socket socket_;
  boost::asio::steady_timer timer_;
  const std::string peer_;
  const bool counted_;

  Phase phase_ = Phase::Idle;
  // The timer: the deadline armed and its kind, and when the timer rings
  // (never after the deadline; set while `timerSet_`).
  unsigned timerGeneration_ = 0;
  bool armed_ = false;
  Timeout timeout_ = Timeout::Idle;
  Clock::time_point deadline_;
  bool timerSet_ = false;
  Clock::time_point timerAt_;
  // A wait for the socket to be readable is pending (or its handler is due).
  bool waitPending_ = false;
  // The last read found the socket empty: with a wait pending, bytes that
  // come later bring its handler, and nothing need be read before.
  bool drained_ = false;
  // A 100 Continue is being written: the body is read once it is.
  bool continuing_ = false;
  // The site serves this connection on its strand's thread (the strand is
  // held): Abort() shuts the socket instead of waiting for the strand.
  std::mutex servingLock_;  // guards `serving_` and the socket's shutting by Abort()
  bool serving_ = false;
  boost::beast::flat_buffer buffer_;
  long long bufferCharge_ = 0;  // bytes in buffer_, charged to the memory
  long long headerCharge_ = 0;  // bytes of the parsed header, charged until the request ends
  Meter meter_;                 // the body's share of the memory
  std::optional<boost::beast::http::request_parser<MeteredBody>> parser_;
  bool headerRead_ = false;
  bool admitted_ = false;
  bool keepAlive_ = false;
  bool skipBody_ = false;
  unsigned version_ = 11;
  Incoming in_;
  std::string wire_;  // the reply's status line and fields
  std::string body_;  // the reply's body
};

}  // namespace corvan::transport
