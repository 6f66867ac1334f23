#pragma once
// A raw HTTP/1.1 client for tests of framing and bounds: sends bytes as given
// (nothing of its own) and reads replies off the connection.

#include <Poco/Net/NetException.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace corvan::test {

// One reply as read off a connection.
struct RawReply {
  int status = 0;
  std::string head;  // status line and fields
  std::string body;
};

// A client connection from a chosen loopback address, writing bytes as given
// and reading replies by their Content-Length.
class RawClient {
 public:
  explicit RawClient(std::uint16_t port, const std::string& from = "127.0.0.1")
      : socket_(Poco::Net::IPAddress::IPv4) {
    socket_.impl()->bind(Poco::Net::SocketAddress(from, 0), true);
    socket_.connect(Poco::Net::SocketAddress("127.0.0.1", port));
    socket_.setReceiveTimeout(Poco::Timespan(30, 0));
  }

  void Send(const std::string& bytes) { socket_.sendBytes(bytes.data(), static_cast<int>(bytes.size())); }

  // The next reply; status 0 when the connection ended first.
  RawReply Read() {
    RawReply reply;
    std::size_t end;
    while ((end = seen_.find("\r\n\r\n")) == std::string::npos)
      if (!More()) return reply;
    reply.head = seen_.substr(0, end + 2);
    seen_.erase(0, end + 4);
    if (reply.head.rfind("HTTP/1.1 ", 0) == 0) reply.status = std::stoi(reply.head.substr(9, 3));
    std::size_t length = 0;
    const auto at = reply.head.find("\r\nContent-Length: ");
    if (at != std::string::npos) length = std::stoul(reply.head.substr(at + 18));
    // A reply that can have no body: an interim one, or one to HEAD.
    if (reply.status >= 200 && !expectHead_) {
      while (seen_.size() < length)
        if (!More()) break;
      reply.body = seen_.substr(0, length);
      seen_.erase(0, std::min(length, seen_.size()));
    }
    if (reply.status >= 200) expectHead_ = false;
    return reply;
  }
  // The next reply answers a HEAD: it has no body, whatever its length says.
  void ExpectHead() { expectHead_ = true; }

  // True when the server closed the connection (nothing more arrives).
  bool Closed() {
    if (!seen_.empty()) return false;
    return !More();
  }

 private:
  bool More() {
    char buffer[4096];
    int n = 0;
    try {
      n = socket_.receiveBytes(buffer, sizeof buffer);
    } catch (const Poco::Net::ConnectionResetException&) {
      return false;
    }
    if (n <= 0) return false;
    seen_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  Poco::Net::StreamSocket socket_;
  std::string seen_;
  bool expectHead_ = false;
};

}  // namespace corvan::test
