// The bounds of the listener, each hit and refused: memory for request bodies,
// the time a request may take to arrive, connections per client address, and
// the listen address. Small bounds keep the tests fast.

#include <gtest/gtest.h>

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/StreamCopier.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "api/engine/Engine.h"
#include "api/engine/HttpListener.h"
#include "api/engine/TAppWebModule.h"
#include "base/ServiceSettings.h"
#include "base/ServiceLog.h"

namespace corvan {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr long long kMiB = 1024 * 1024;

// mkdtemp writes the folder's name over the X's, so the pattern has to be a string that can be
// changed in place. The folder is left to the caller to remove.
fs::path NewTempFolder() {
  std::string pattern = (fs::temp_directory_path() / "corvan-door-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// A file that cannot be opened reads as empty text, so a missing log shows as a count of 0 and not
// as an exception.
std::string FileText(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Waits (bounded) until `done` holds.
template <class F>
bool Eventually(F done) {
  // A thousand tries 10 ms apart come to ten seconds or a little more. That is well short of the
  // 60 s deadline some tests set, so what they see here in time is not the deadline's doing.
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

// A raw client connection, from a chosen loopback address.
std::unique_ptr<Poco::Net::StreamSocket> Connect(std::uint16_t port, const std::string& from = "127.0.0.1",
                                                 const std::string& to = "127.0.0.1") {
  auto s = std::make_unique<Poco::Net::StreamSocket>(Poco::Net::IPAddress::IPv4);
  // The service tells clients apart by source address. Linux answers on the whole loopback range,
  // so one machine can play many clients; port 0 lets the system choose the source port.
  s->impl()->bind(Poco::Net::SocketAddress(from, 0), true);
  s->connect(Poco::Net::SocketAddress(to, port));
  // A server that neither answers nor closes ends a read with a time-out exception, which
  // ReadToClose lets through: the test fails instead of hanging.
  s->setReceiveTimeout(Poco::Timespan(30, 0));
  return s;
}

void SendAll(Poco::Net::StreamSocket& s, const std::string& bytes) {
  s.sendBytes(bytes.data(), static_cast<int>(bytes.size()));
}

// Everything the server sends until it closes the connection.
std::string ReadToClose(Poco::Net::StreamSocket& s) {
  // Ends when the server closes, so a request read this way asks for "Connection: close" or
  // expects a refusal. A reset counts as an end too, because a server that closes with unread
  // input can cause one; what came before it is kept.
  std::string all;
  char buffer[4096];
  for (;;) {
    int n = 0;
    try {
      n = s.receiveBytes(buffer, sizeof buffer);
    } catch (const Poco::Net::ConnectionResetException&) {
      break;
    }
    if (n <= 0) break;
    all.append(buffer, static_cast<size_t>(n));
  }
  return all;
}

// A negative length gives a chunked request. The head is built without its body, so a caller can
// declare more than it sends and keep the request unfinished.
std::string Head(const std::string& path, long long length, const std::string& from = "") {
  return "POST " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\nAccept: application/json\r\nContent-Type: application/json\r\n" +
         (length >= 0 ? "Content-Length: " + std::to_string(length) + "\r\n" : "Transfer-Encoding: chunked\r\n") +
         from + "\r\n";
}

// Gives -1 for a reply that is not a 200, including the empty one of a connection closed without
// an answer.
int ServedFrom(std::uint16_t port, const std::string& from) {
  auto s = Connect(port, from);
  SendAll(*s, "GET /connessione/TestConnessioneCorvanLink HTTP/1.1\r\nHost: x\r\nAccept: */*\r\nConnection: close\r\n\r\n");
  std::string reply = ReadToClose(*s);
  return reply.rfind("HTTP/1.1 200", 0) == 0 ? 200 : -1;
}

class FrontDoorTest : public ::testing::Test {
 protected:
  // The listener is destroyed first, while the log it may write to is still open and its folder
  // still there. The log is closed even after tests that opened none.
  void TearDown() override {
    listener_.reset();
    CloseServiceLog();
    if (!logs_.empty()) fs::remove_all(logs_);
  }

  // Port 0 lets the system pick a free port, which the tests read from Port(). The bounds have to
  // be set before the call, since the listener is built from them here.
  void Listen(FrontDoorLimits limits) {
    engine_ = std::make_unique<Engine>(TAppWebModule::ServiceRoutes(), registro_);
    listener_ = std::make_unique<HttpListener>(*engine_, 0, limits);
    listener_->Start();
  }
  void OpenLog() {
    logs_ = NewTempFolder();
    OpenServiceLog(logs_);
  }
  // Closes the log before reading it and does not open it again, so this belongs at the end of a
  // test.
  std::string LogText() {
    CloseServiceLog();
    return FileText(logs_ / "corvantermsrv.log");
  }
  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  // The order matters: members are destroyed from last to first, so the engine outlives the
  // listener built on it and the registry outlives the engine.
  RegistroLogin registro_;
  std::unique_ptr<Engine> engine_;
  std::unique_ptr<HttpListener> listener_;
  fs::path logs_;
};

TEST_F(FrontDoorTest, BodyMemoryIsTakenAsBytesArriveAndADeclaredLengthThatDoesNotFitIsRefusedUnread) {
  FrontDoorLimits limits;
  // Of 1024 KiB, the first body holds 300 or somewhat more, which leaves less than the 800 the
  // second declares but enough for the first one's other 300.
  limits.bodyBudgetBytes = 1 * kMiB;
  Listen(limits);
  OpenLog();

  // A body of 600 KiB, sent up to 300 KiB: it holds what arrived (rounded up
  // by the buffer's growth), not its declared length.
  const long long declared = 600 * 1024;
  auto slow = Connect(listener_->Port());
  SendAll(*slow, Head("/connessione/TestConnessioneCorvanLink", declared) + std::string(300 * 1024, ' '));
  // This must come true before the second request is sent; against an empty budget its 800 KiB
  // would fit.
  ASSERT_TRUE(Eventually([&] { return listener_->BodyBytes() >= 300 * 1024; })) << listener_->BodyBytes();
  EXPECT_LT(listener_->BodyBytes(), declared);

  // What is left does not hold 800 KiB more: 503 at once, nothing of it read.
  auto second = Connect(listener_->Port(), "127.0.0.2");
  SendAll(*second, Head("/connessione/TestConnessioneCorvanLink", 800 * 1024));
  // No byte of the second body was sent, so an answer at all shows that the declared length was
  // enough to refuse it.
  const std::string refused = ReadToClose(*second);
  EXPECT_EQ(refused.rfind("HTTP/1.1 503", 0), 0u) << refused;
  EXPECT_NE(refused.find("\"status\":503"), std::string::npos) << refused;

  // The first one arrives whole and reaches the engine (no such POST route);
  // its memory comes back.
  SendAll(*slow, std::string(declared - 300 * 1024, ' '));
  const std::string first = ReadToClose(*slow);
  EXPECT_EQ(first.rfind("HTTP/1.1 404", 0), 0u) << first.substr(0, 200);
  ASSERT_TRUE(Eventually([&] { return listener_->BodyBytes() == 0; })) << listener_->BodyBytes();
  EXPECT_EQ(ServedFrom(listener_->Port(), "127.0.0.2"), 200);
  EXPECT_EQ(Count(LogText(), "127.0.0.2 POST /connessione/TestConnessioneCorvanLink: 503 declared length over"), 1u);
}

TEST_F(FrontDoorTest, AChunkedBodyIsRefusedWhenItGrowsPastTheBudget) {
  FrontDoorLimits limits;
  limits.bodyBudgetBytes = 1 * kMiB;
  Listen(limits);
  auto s = Connect(listener_->Port());
  SendAll(*s, Head("/prova/x", -1));
  const std::string chunk(64 * 1024, ' ');
  std::ostringstream chunked;
  // Sixteen chunks of 64 KiB alone make up 1 MiB, so by the seventeenth the budget is passed. The
  // closing chunk of size 0 is not sent: the refusal cannot wait for the end of the request.
  for (int i = 0; i < 20; ++i) chunked << std::hex << chunk.size() << "\r\n" << chunk << "\r\n";  // 1.25 MiB
  try {
    SendAll(*s, chunked.str());
  } catch (const Poco::Exception&) {
    // The server may close before it has read all of it.
  }
  const std::string reply = ReadToClose(*s);
  EXPECT_EQ(reply.rfind("HTTP/1.1 503", 0), 0u) << reply.substr(0, 200);
  ASSERT_TRUE(Eventually([&] { return listener_->BodyBytes() == 0; }));
  EXPECT_EQ(ServedFrom(listener_->Port(), "127.0.0.1"), 200);
}

struct LateCase {
  const char* name;
  std::string start;  // sent at once
  char trickle;       // then one byte of this every 100 ms
};
// GoogleTest prints a parameter with this; without it a failed case would show the raw bytes of
// the structure.
void PrintTo(const LateCase& c, std::ostream* os) { *os << c.name; }

class FrontDoorLateTest : public FrontDoorTest, public ::testing::WithParamInterface<LateCase> {};

TEST_P(FrontDoorLateTest, ARequestThatMissesItsDeadlineIsAnswered408AndClosedWithOneLogLine) {
  FrontDoorLimits limits;
  limits.requestDeadline = 1s;
  Listen(limits);
  OpenLog();
  auto s = Connect(listener_->Port(), "127.0.0.3");
  SendAll(*s, GetParam().start);
  // Bytes keep coming, each well within any read time-out: only the
  // request's own deadline ends it.
  std::string reply;
  // At ten bytes a second, the 1 s deadline passes after about ten. The 300 rounds, some 30 s, are
  // a limit for a server that does not answer. The thread stops on a failed send or once there is
  // something to read.
  std::thread trickler([&] {
    for (int i = 0; i < 300; ++i) {
      std::this_thread::sleep_for(100ms);
      try {
        SendAll(*s, std::string(1, GetParam().trickle));
      } catch (const Poco::Exception&) {
        return;
      }
      if (s->poll(Poco::Timespan(0), Poco::Net::Socket::SELECT_READ)) return;
    }
  });
  reply = ReadToClose(*s);
  // The thread uses the socket by reference, so it has to end before the socket does.
  trickler.join();
  EXPECT_EQ(reply.rfind("HTTP/1.1 408", 0), 0u) << reply;
  EXPECT_NE(reply.find("Connection: Close"), std::string::npos) << reply;
  EXPECT_EQ(ServedFrom(listener_->Port(), "127.0.0.1"), 200) << "the others are served";
  const std::string log = LogText();
  EXPECT_EQ(Count(log, "408 the request did not arrive within 1 s"), 1u) << log;
  EXPECT_NE(log.find("127.0.0.3"), std::string::npos) << log;
}

// In the first case the header has no end. In the second it is complete and 10000 body bytes are
// due, of which the trickle brings at most 300.
INSTANTIATE_TEST_SUITE_P(Cases, FrontDoorLateTest,
                         ::testing::Values(LateCase{"headers", "POST /user/login HTTP/1.1\r\nX-Slow: ", 'a'},
                                           LateCase{"body", Head("/user/login", 10000), ' '}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FrontDoorTest, ConnectionsBeyondTheBoundOfOneAddressAreClosedAtOnceOthersServed) {
  FrontDoorLimits limits;
  limits.connectionsPerAddress = 3;
  Listen(limits);
  OpenLog();
  std::vector<std::unique_ptr<Poco::Net::StreamSocket>> held;
  for (int i = 0; i < 3; ++i) held.push_back(Connect(listener_->Port(), "127.0.0.4"));
  // A client can be connected before the service has taken the connection in, so the test waits
  // for all three to be counted; otherwise an extra one might get a place.
  ASSERT_TRUE(Eventually([&] { return listener_->OpenConnections() == 3; }));

  for (int i = 0; i < 2; ++i) {
    auto extra = Connect(listener_->Port(), "127.0.0.4");
    try {
      SendAll(*extra, "GET /connessione/TestConnessioneCorvanLink HTTP/1.1\r\nHost: x\r\nAccept: */*\r\n\r\n");
    } catch (const Poco::Exception&) {
      // Already closed by the server.
    }
    EXPECT_EQ(ReadToClose(*extra), "") << "closed without a reply";
  }
  EXPECT_EQ(ServedFrom(listener_->Port(), "127.0.0.5"), 200);

  held.pop_back();  // one closes: the address may connect again
  // Until the service has noticed the close, a new connection would still be the fourth.
  ASSERT_TRUE(Eventually([&] { return listener_->OpenConnections() == 2; }));
  EXPECT_EQ(ServedFrom(listener_->Port(), "127.0.0.4"), 200);
  // Two connections were refused but one line is expected: repeated refusals of an address are not
  // each logged.
  EXPECT_EQ(Count(LogText(), "127.0.0.4: connection refused, over 3 connections"), 1u);
}

TEST_F(FrontDoorTest, ATrustedProxyIsNotHeldToTheBoundOfOneAddress) {
  FrontDoorLimits limits;
  limits.connectionsPerAddress = 2;
  limits.trustedProxies = {"127.0.0.40"};
  Listen(limits);
  std::vector<std::unique_ptr<Poco::Net::StreamSocket>> held;
  for (int i = 0; i < 4; ++i) held.push_back(Connect(listener_->Port(), "127.0.0.40"));
  ASSERT_TRUE(Eventually([&] { return listener_->OpenConnections() == 4; })) << listener_->OpenConnections();
  EXPECT_EQ(ServedFrom(listener_->Port(), "127.0.0.40"), 200) << "a fifth connection of the proxy";

  // Any other address is held to it.
  for (int i = 0; i < 2; ++i) held.push_back(Connect(listener_->Port(), "127.0.0.41"));
  // Four of the proxy and two of the other address; the proxy's fifth has to be gone by then. The
  // next one from the other address is its third, over the bound of 2.
  ASSERT_TRUE(Eventually([&] { return listener_->OpenConnections() == 6; })) << listener_->OpenConnections();
  EXPECT_EQ(ServedFrom(listener_->Port(), "127.0.0.41"), -1);
}

TEST_F(FrontDoorTest, TheListenAddressIsTheOnlyOneServed) {
  FrontDoorLimits limits;
  limits.address = "127.0.0.6";
  Listen(limits);
  auto s = Connect(listener_->Port(), "127.0.0.1", "127.0.0.6");
  SendAll(*s, "GET /connessione/TestConnessioneCorvanLink HTTP/1.1\r\nHost: x\r\nAccept: */*\r\nConnection: close\r\n\r\n");
  const std::string reply = ReadToClose(*s);
  EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply;
  // With the line ends on both sides the whole header line is compared, so a version number after
  // the name would fail.
  EXPECT_NE(reply.find("\r\nServer: CorvanTermSrv\r\n"), std::string::npos) << "no version in the Server header";
  // Nothing listens on this address at the port, so the system refuses the connection; a listener
  // on all addresses would accept it.
  EXPECT_THROW(Connect(listener_->Port(), "127.0.0.1", "127.0.0.1"), Poco::Net::ConnectionRefusedException);
}

TEST_F(FrontDoorTest, AHeaderLongerThanItsBoundIsAnswered431AndClosedOthersServed) {
  Listen(FrontDoorLimits{});
  OpenLog();
  auto s = Connect(listener_->Port(), "127.0.0.7");
  // The header never ends; the refusal comes once its bound has arrived,
  // long before the request's deadline.
  const std::string head = "GET /connessione/TestConnessioneCorvanLink HTTP/1.1\r\nHost: x\r\nX-Long: ";
  // The filler alone is as long as the bound, so with the text before it the header is over, and
  // there is no blank line to end it.
  SendAll(*s, head + std::string(HttpListener::kMaxHeaderBytes, 'a'));
  const std::string reply = ReadToClose(*s);
  EXPECT_EQ(reply.rfind("HTTP/1.1 431 Request Header Fields Too Large", 0), 0u) << reply.substr(0, 200);
  EXPECT_NE(reply.find("Connection: Close"), std::string::npos) << reply;
  EXPECT_EQ(ServedFrom(listener_->Port(), "127.0.0.7"), 200) << "the address may try again";
  EXPECT_EQ(ServedFrom(listener_->Port(), "127.0.0.1"), 200);
  EXPECT_EQ(Count(LogText(), "127.0.0.7: 431 request header longer than 16384 bytes; connection closed"), 1u);
}

TEST_F(FrontDoorTest, AHeaderJustWithinItsBoundIsServed) {
  Listen(FrontDoorLimits{});
  const std::string start = "GET /connessione/TestConnessioneCorvanLink HTTP/1.1\r\nHost: x\r\nAccept: */*\r\n"
                            "Connection: close\r\nX-Pad: ";
  const std::string end = "\r\n\r\n";
  // Values within the parser's own bound (8 KiB each), filling the header
  // to its bound.
  const size_t room = HttpListener::kMaxHeaderBytes - start.size() - end.size();
  // Each "\r\nX-Pad2: " takes 10 bytes, hence the 20, and the first two values take 12000. With a
  // bound of 16384, room is 16279 and the last value is 4259 bytes long.
  const std::string fields = std::string(6000, 'b') + "\r\nX-Pad2: " + std::string(6000, 'c') + "\r\nX-Pad3: " +
                             std::string(room - 12000 - 20, 'd');
  const std::string header = start + fields + end;
  // The bound is inclusive: a header of exactly this length must still be served.
  ASSERT_EQ(static_cast<long long>(header.size()), HttpListener::kMaxHeaderBytes);
  auto s = Connect(listener_->Port());
  SendAll(*s, header);
  const std::string reply = ReadToClose(*s);
  EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply.substr(0, 200);
}

TEST_F(FrontDoorTest, WaitingConnectionsHoldNoThreadAndOthersAreServed) {
  FrontDoorLimits limits;
  limits.requestDeadline = 60s;
  Listen(limits);
  // Connections that trickle a header, and connections that have sent
  // nothing yet, from ten addresses.
  std::vector<std::unique_ptr<Poco::Net::StreamSocket>> slow;
  for (int i = 0; i < 200; ++i) {
    // Twenty connections for each of ten addresses stay under the default bound of 128 per
    // address, which would otherwise close some of them.
    slow.push_back(Connect(listener_->Port(), "127.0.1." + std::to_string(1 + i % 10)));
    if (i % 2 == 0) SendAll(*slow.back(), "POST /user/login HTTP/1.1\r\nX-Slow: a");
  }
  ASSERT_TRUE(Eventually([&] { return listener_->WaitingConnections() == 200; })) << listener_->WaitingConnections();
  EXPECT_EQ(listener_->OpenConnections(), 200);
  // A few threads accept; none is held by the 200 that wait.
  EXPECT_LT(listener_->BusyThreads(), 50) << "a waiting connection holds no thread";
  EXPECT_EQ(ServedFrom(listener_->Port(), "127.0.0.1"), 200);
  // A waiting connection that completes its request is served.
  SendAll(*slow.front(), "\r\nHost: x\r\nConnection: close\r\nContent-Length: 2\r\n\r\n{}");
  // Index 0 is even, so the first connection is one with an unfinished header. Which status its
  // request gets does not matter here, as long as it is not the time-out.
  const std::string reply = ReadToClose(*slow.front());
  EXPECT_EQ(reply.rfind("HTTP/1.1 ", 0), 0u) << reply.substr(0, 200);
  EXPECT_EQ(reply.find("HTTP/1.1 408"), std::string::npos) << reply.substr(0, 200);
}

TEST_F(FrontDoorTest, AClientThatLeavesInTheMiddleOfAHeaderIsForgottenAtOnce) {
  FrontDoorLimits limits;
  limits.requestDeadline = 60s;
  Listen(limits);
  auto s = Connect(listener_->Port(), "127.0.0.10");
  SendAll(*s, "POST /user/login HTTP/1.1\r\nX-Slow: a");
  ASSERT_TRUE(Eventually([&] { return listener_->WaitingConnections() == 1; }));
  s->close();
  // Well before its deadline.
  EXPECT_TRUE(Eventually([&] { return listener_->OpenConnections() == 0; })) << listener_->OpenConnections();
}

// The process's open socket descriptors (the listener's waiting for
// connections comes and goes with other kinds of descriptor).
int OpenSockets() {
  // Counts the whole process, so the test's own client sockets are included and have to be closed
  // before two counts are compared.
  int sockets = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    // A descriptor may be closed between the listing and this read; the error code makes that an
    // empty path, which is not counted, instead of an exception.
    std::error_code gone;
    if (fs::read_symlink(entry.path(), gone).string().rfind("socket:", 0) == 0) ++sockets;
  }
  return sockets;
}

TEST_F(FrontDoorTest, EveryWayAConnectionEndsClosesAllItsDescriptors) {
  FrontDoorLimits limits;
  limits.requestDeadline = 60s;
  limits.connectionsPerAddress = 4;
  Listen(limits);
  // Taken once the listener runs, so that its own sockets are part of the base.
  const int before = OpenSockets();
  // Served and closed by the service.
  for (int i = 0; i < 10; ++i) ASSERT_EQ(ServedFrom(listener_->Port(), "127.0.2." + std::to_string(1 + i)), 200);
  // Closed by the client while waiting, one of them in the middle of a header.
  {
    std::vector<std::unique_ptr<Poco::Net::StreamSocket>> left;
    for (int i = 0; i < 4; ++i) left.push_back(Connect(listener_->Port(), "127.0.2.20"));
    SendAll(*left.front(), "POST /user/login HTTP/1.1\r\nX-Slow: a");
    // All four counted before the next: the service takes arrivals on more
    // than one thread.
    ASSERT_TRUE(Eventually([&] { return listener_->WaitingConnections() == 4; }));
    // Refused at once: over the bound of its address.
    auto over = Connect(listener_->Port(), "127.0.2.20");
    EXPECT_EQ(ReadToClose(*over), "");
  }
  // Refused with 431.
  {
    auto s = Connect(listener_->Port(), "127.0.2.21");
    SendAll(*s, "GET / HTTP/1.1\r\nX-Pad: " + std::string(HttpListener::kMaxHeaderBytes, 'a'));
    EXPECT_EQ(ReadToClose(*s).rfind("HTTP/1.1 431", 0), 0u);
  }
  // Both conditions are needed: a connection could be off the count while its descriptor is still
  // open.
  EXPECT_TRUE(Eventually([&] { return listener_->OpenConnections() == 0 && OpenSockets() == before; }))
      << listener_->OpenConnections() << " connections, " << OpenSockets() - before << " sockets left open";
}

TEST_F(FrontDoorTest, AKeptAliveConnectionWaitsWithoutAThreadBetweenRequests) {
  Listen(FrontDoorLimits{});
  auto s = Connect(listener_->Port());
  const std::string get = "GET /connessione/TestConnessioneCorvanLink HTTP/1.1\r\nHost: x\r\nAccept: */*\r\n\r\n";
  for (int i = 0; i < 3; ++i) {
    SendAll(*s, get);
    std::string reply;
    char buffer[4096];
    // The connection stays open, so ReadToClose would not return at the end of a reply; this loop
    // stops once the header has arrived.
    while (reply.find("\r\n\r\n") == std::string::npos || reply.size() < reply.find("\r\n\r\n") + 4 + 1) {
      const int n = s->receiveBytes(buffer, sizeof buffer);
      ASSERT_GT(n, 0) << "request " << i;
      reply.append(buffer, static_cast<size_t>(n));
      if (reply.find("\r\n\r\n") != std::string::npos) break;
    }
    EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << i << ": " << reply.substr(0, 200);
    ASSERT_TRUE(Eventually([&] { return listener_->WaitingConnections() == 1; })) << "request " << i;
  }
  // Two requests sent together are both answered.
  SendAll(*s, get + get.substr(0, get.size() - 2) + "Connection: close\r\n\r\n");
  // The first of the two requests lets the connection stay open and the second asks to close it,
  // which is what ends this read.
  const std::string both = ReadToClose(*s);
  EXPECT_EQ(Count(both, "HTTP/1.1 200"), 2u) << both;
}

TEST_F(FrontDoorTest, AHeaderIsChargedToTheRequestMemoryWhileItsRequestIsServed) {
  FrontDoorLimits limits;
  limits.bodyBudgetBytes = 1 * kMiB;
  Listen(limits);
  OpenLog();
  // Bodies one byte short of their 16 KiB + 1 each hold their header and
  // their whole buffer: enough of them fill the memory but a few KiB.
  const std::string head = Head("/connessione/TestConnessioneCorvanLink", 16 * 1024 + 1);
  // The head is 165 bytes, so each request holds 16550. Sixty-three of them fit in 1048576 bytes
  // and hold 1042650, which leaves 5926: too little for the header of 8105 bytes below, enough for
  // the 96 of ServedFrom.
  const long long each = static_cast<long long>(head.size()) + 16 * 1024 + 1;
  const long long held = (limits.bodyBudgetBytes / each) * each;
  std::vector<std::unique_ptr<Poco::Net::StreamSocket>> filling;
  for (long long i = 0; i < limits.bodyBudgetBytes / each; ++i) {
    // All 63 come from one address, which the default of 128 connections per address allows.
    filling.push_back(Connect(listener_->Port()));
    SendAll(*filling.back(), head + std::string(16 * 1024, ' '));
  }
  ASSERT_TRUE(Eventually([&] { return listener_->BodyBytes() == held; })) << listener_->BodyBytes() << " " << held;

  const std::string big = "GET /connessione/TestConnessioneCorvanLink HTTP/1.1\r\nHost: x\r\nAccept: */*\r\n"
                          "Connection: close\r\nX-Pad: " + std::string(8000, 'p') + "\r\n\r\n";
  ASSERT_GT(static_cast<long long>(big.size()), limits.bodyBudgetBytes - held);
  auto refused = Connect(listener_->Port(), "127.0.0.8");
  SendAll(*refused, big);
  const std::string reply = ReadToClose(*refused);
  EXPECT_EQ(reply.rfind("HTTP/1.1 503", 0), 0u) << reply.substr(0, 200);
  EXPECT_EQ(ServedFrom(listener_->Port(), "127.0.0.9"), 200) << "a small header still fits";

  filling.clear();  // the bodies end unfinished: their memory comes back
  ASSERT_TRUE(Eventually([&] { return listener_->BodyBytes() == 0; })) << listener_->BodyBytes();
  auto served = Connect(listener_->Port(), "127.0.0.8");
  SendAll(*served, big);
  EXPECT_EQ(ReadToClose(*served).rfind("HTTP/1.1 200", 0), 0u) << "the same header once the memory is back";
  EXPECT_EQ(Count(LogText(), "127.0.0.8: 503 request header over the memory for requests (1 MiB)"), 1u);
}

// The settings are in MiB and seconds, the expected values in bytes and milliseconds: 8 becomes 8
// * 1048576 and 5 becomes 5000.
struct SettingsCase {
  const char* name;
  const char* lines;
  long long budget;
  long long deadlineMs;
  int perAddress;
  const char* address;
};
void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }

class FrontDoorSettingsTest : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(FrontDoorSettingsTest, ReadFromTheConfigSection) {
  const SettingsCase& c = GetParam();
  const fs::path folder = NewTempFolder();
  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // settings read it.
  std::ofstream(folder / "ParametriCorvanTerm.ini") << "[CONFIG]\r\n" << c.lines;
  const FrontDoorLimits limits = FrontDoorLimits::FromSettings(ServiceSettings(folder / "ParametriCorvanTerm.ini"));
  EXPECT_EQ(limits.bodyBudgetBytes, c.budget);
  EXPECT_EQ(limits.requestDeadline.count(), c.deadlineMs);
  EXPECT_EQ(limits.connectionsPerAddress, c.perAddress);
  EXPECT_EQ(limits.address, c.address);
  fs::remove_all(folder);
}

TEST(FrontDoorProxiesTest, ReadFromTheConfigSectionWithEntriesThatAreNotAddressesLeftOut) {
  const fs::path folder = NewTempFolder();
  const fs::path file = folder / "ParametriCorvanTerm.ini";
  std::ofstream(file) << "[CONFIG]\r\n";
  EXPECT_TRUE(FrontDoorLimits::FromSettings(ServiceSettings(file)).trustedProxies.empty()) << "none by default";
  std::ofstream(file, std::ios::trunc) << "[CONFIG]\r\nProxyFidati=10.0.0.1; ::ffff:10.0.0.2, bilanciatore 10.0.0.1 fe80::1\r\n";
  const FrontDoorLimits limits = FrontDoorLimits::FromSettings(ServiceSettings(file));
  // Semicolon, comma and blank all separate entries. The IPv4 address written in IPv6 form is
  // reduced to its plain form, the repeated address is kept once, and the host name goes to the
  // list of entries left out.
  EXPECT_EQ(limits.trustedProxies, (std::vector<std::string>{"10.0.0.1", "10.0.0.2", "fe80::1"}));
  EXPECT_EQ(limits.notProxies, std::vector<std::string>{"bilanciatore"});
  fs::remove_all(folder);
}

// A value that is no number, empty, zero or negative leaves the default in force, as if the line
// were absent: 64 MiB, 20 s and 128 connections.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrontDoorSettingsTest,
    ::testing::Values(
        SettingsCase{"defaults", "", 64 * kMiB, 20000, 128, ""},
        SettingsCase{"set", "MemoriaRichieste=8\r\nAttesaRichiesta=5\r\nConnessioniPerIndirizzo=4\r\nIndirizzo=10.1.2.3\r\n",
                     8 * kMiB, 5000, 4, "10.1.2.3"},
        SettingsCase{"not_numbers", "MemoriaRichieste=molta\r\nAttesaRichiesta=x\r\nConnessioniPerIndirizzo=\r\n",
                     64 * kMiB, 20000, 128, ""},
        SettingsCase{"out_of_range", "MemoriaRichieste=0\r\nAttesaRichiesta=-3\r\nConnessioniPerIndirizzo=0\r\n",
                     64 * kMiB, 20000, 128, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvan
