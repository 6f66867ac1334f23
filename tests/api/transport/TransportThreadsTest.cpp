// The threads of the transport: a request is served by the thread that read
// it, yet actions that wait never hold up another connection, neither its
// bytes nor its action, and work beyond the threads' bound waits its turn.
// A site whose "/wait" requests wait until the test lets them go shows it.

#include <gtest/gtest.h>

#include <Poco/Net/NetException.h>
#include <Poco/Net/StreamSocket.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/transport/HttpServer.h"
#include "api/transport/Site.h"

namespace corvan::transport {
namespace {

using namespace std::chrono_literals;

// "/wait" waits until Release(); anything else is answered at once.
class WaitingSite : public Site {
 public:
  void Serve(Incoming& in, Outgoing& out) override {
    if (in.web.path == "/wait") {
      std::unique_lock lock(lock_);
      ++waiting_;
      changed_.notify_all();
      changed_.wait_for(lock, 60s, [&] { return released_; });
      --waiting_;
    }
    out.web.status = 200;
    out.web.contentType = "text/plain";
    out.web.body = "served " + in.web.path;
  }

  // Waits (bounded) until `n` requests wait in the site.
  bool WaitFor(int n) {
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, 30s, [&] { return waiting_ >= n; });
  }
  int Waiting() {
    std::lock_guard guard(lock_);
    return waiting_;
  }
  void Release() {
    std::lock_guard guard(lock_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int waiting_ = 0;
  bool released_ = false;
};

std::unique_ptr<Poco::Net::StreamSocket> Send(std::uint16_t port, const std::string& bytes) {
  auto s = std::make_unique<Poco::Net::StreamSocket>(Poco::Net::SocketAddress("127.0.0.1", port));
  s->setReceiveTimeout(Poco::Timespan(60, 0));
  s->sendBytes(bytes.data(), static_cast<int>(bytes.size()));
  return s;
}

std::string Get(const std::string& path) {
  return "GET " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
}

std::string ReadToClose(Poco::Net::StreamSocket& s) {
  std::string all;
  char buffer[4096];
  for (;;) {
    int n = 0;
    try {
      n = s.receiveBytes(buffer, sizeof buffer);
    } catch (const Poco::Net::NetException&) {
      break;
    }
    if (n <= 0) break;
    all.append(buffer, static_cast<size_t>(n));
  }
  return all;
}

class TransportThreadsTest : public ::testing::Test {
 protected:
  void Listen(int workThreads) {
    ServerOptions options;
    options.workThreads = workThreads;
    server_ = std::make_unique<HttpServer>(site_, 0, options);
    server_->Start();
  }
  void TearDown() override {
    site_.Release();
    if (server_) server_->Stop(10s, 2s);
  }

  WaitingSite site_;
  std::unique_ptr<HttpServer> server_;
};

TEST_F(TransportThreadsTest, ActionsThatWaitHoldUpNeitherTheBytesNorTheActionsOfOtherConnections) {
  Listen(128);
  // More waiting actions than any machine has processors: those beyond the
  // processors get threads of their own once the first ones are seen to wait.
  constexpr int kWaiting = 40;
  std::vector<std::unique_ptr<Poco::Net::StreamSocket>> waiting;
  for (int i = 0; i < kWaiting; ++i) waiting.push_back(Send(server_->Port(), Get("/wait")));
  ASSERT_TRUE(site_.WaitFor(kWaiting)) << site_.Waiting() << " of " << kWaiting << " reached the site";

  // Another connection is read, served and answered while they all wait.
  auto other = Send(server_->Port(), Get("/other"));
  const std::string reply = ReadToClose(*other);
  EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply;
  EXPECT_NE(reply.find("served /other"), std::string::npos) << reply;
  EXPECT_EQ(site_.Waiting(), kWaiting) << "answered while every waiting action still waits";
  EXPECT_GE(server_->BusyThreads(), kWaiting);

  site_.Release();
  for (int i = 0; i < kWaiting; ++i) {
    const std::string answer = ReadToClose(*waiting[i]);
    EXPECT_NE(answer.find("served /wait"), std::string::npos) << "request " << i << ": " << answer;
  }
}

TEST_F(TransportThreadsTest, WorkBeyondTheThreadsWaitsItsTurnWhileBytesAreStillRead) {
  constexpr int kThreads = 3;
  Listen(kThreads);
  std::vector<std::unique_ptr<Poco::Net::StreamSocket>> waiting;
  for (int i = 0; i < kThreads; ++i) waiting.push_back(Send(server_->Port(), Get("/wait")));
  ASSERT_TRUE(site_.WaitFor(kThreads)) << site_.Waiting();
  // One more waits its turn, in the pool rather than in the site.
  auto queued = Send(server_->Port(), Get("/queued"));

  // The threads left for I/O still read and refuse a malformed request.
  auto malformed = Send(server_->Port(), "GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 3,7\r\n\r\n");
  const std::string refusal = ReadToClose(*malformed);
  EXPECT_EQ(refusal.rfind("HTTP/1.1 400", 0), 0u) << refusal;
  EXPECT_EQ(site_.Waiting(), kThreads);
  EXPECT_LE(server_->BusyThreads(), kThreads);

  // Once the waiting actions end, the queued one has its turn.
  site_.Release();
  const std::string reply = ReadToClose(*queued);
  EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply;
  EXPECT_NE(reply.find("served /queued"), std::string::npos) << reply;
  for (auto& s : waiting) EXPECT_NE(ReadToClose(*s).find("served /wait"), std::string::npos);
}

}  // namespace
}  // namespace corvan::transport
