// The request memory against the real executable: many chunked bodies at
// once, with and without a false Content-Length beside the coding, from
// several addresses, hold the process to "MemoriaRichieste" plus its own
// working memory, and the terminals are still served.

#include <gtest/gtest.h>

#include <Poco/Exception.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/DemoDatabases.h"
#include "support/HttpCall.h"
#include "support/RawClient.h"
#include "support/ServiceProcess.h"

namespace corvan {
namespace {

using test::RawClient;
using test::ServiceProcess;

constexpr long long kBudgetMiB = 16;
// What the process holds beside the requests: its engine, caches and threads.
constexpr long long kOwnMiB = 64;

// The most resident memory the process has had, in MiB.
long long PeakResidentMiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) / 1024;
  return -1;
}

struct BudgetCase {
  const char* name;
  const char* extra;  // header lines beside Transfer-Encoding: chunked
};
void PrintTo(const BudgetCase& c, std::ostream* os) { *os << c.name; }

class MemoriaRichiesteTest : public ::testing::TestWithParam<BudgetCase> {};

TEST_P(MemoriaRichiesteTest, ManyChunkedBodiesAtOnceStayWithinTheMemoryAndTheTerminalsAreServed) {
  const BudgetCase& c = GetParam();
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizers' shadow memory (and the quarantine of freed blocks) are
  // resident memory of their own: the bound is for the service as shipped.
  GTEST_SKIP() << "resident memory is not the service's own under a sanitizer";
#endif
  test::DemoDatabases demo;
  ServiceProcess svc("[CONFIG]\r\nPorta=0\r\nPercorsoDatabase=" + demo.UserDirectoryFile() +
                     "\r\nMemoriaRichieste=" + std::to_string(kBudgetMiB) + "\r\nAttesaRichiesta=60\r\n");
  svc.StartOnTerminal();
  ASSERT_TRUE(svc.WaitForOutput("Press ESC")) << svc.Output();
  const std::uint16_t port = svc.ListeningPort(std::chrono::milliseconds(0));
  ASSERT_NE(port, 0) << svc.Output();
  EXPECT_EQ(test::HttpGet(port, "/connessione/TestConnessioneCorvanLink").status, 200) << c.name;

  // 250 bodies of 4 MiB each (1,000 MiB offered), in 64 KiB chunks, from 10 addresses.
  const std::string chunk = [] {
    std::ostringstream out;
    out << std::hex << 65536 << "\r\n" << std::string(65536, ' ') << "\r\n";
    return out.str();
  }();
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < 250; ++i) {
    clients.push_back(std::make_unique<RawClient>(port, "127.0.3." + std::to_string(1 + i % 10)));
    clients.back()->Send(std::string("POST /user/login HTTP/1.1\r\nHost: x\r\nAccept: application/json\r\n"
                                     "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n") +
                         c.extra + "\r\n");
  }
  std::vector<bool> refused(clients.size(), false);
  for (int round = 0; round < 64; ++round) {
    for (std::size_t i = 0; i < clients.size(); ++i) {
      if (refused[i]) continue;
      try {
        clients[i]->Send(chunk);
      } catch (const Poco::Exception&) {
        refused[i] = true;  // answered and closed by the service
      }
    }
  }
  EXPECT_EQ(test::HttpGet(port, "/connessione/TestConnessioneCorvanLink").status, 200) << c.name;
  for (std::size_t i = 0; i < clients.size(); ++i) {
    if (refused[i]) continue;
    try {
      clients[i]->Send("0\r\n\r\n");  // the bodies that were taken end
    } catch (const Poco::Exception&) {
      refused[i] = true;
    }
  }
  int answered503 = 0, answered400 = 0;
  for (auto& client : clients) {
    const int status = client->Read().status;
    answered503 += status == 503;
    answered400 += status == 400;
  }
  if (std::string(c.extra).empty())
    EXPECT_GT(answered503, 0) << c.name << ": some bodies did not fit the memory";
  else
    EXPECT_EQ(answered400, 250) << c.name << ": a length beside the coding is refused";
  clients.clear();
  const long long peak = PeakResidentMiB(svc.Pid());
  EXPECT_GT(peak, 0);
  EXPECT_LE(peak, kBudgetMiB + kOwnMiB) << c.name << ": peak resident memory in MiB";
  EXPECT_EQ(test::HttpGet(port, "/connessione/TestConnessioneCorvanLink").status, 200) << c.name;
  svc.Type("\x1b");
  EXPECT_EQ(svc.WaitForExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, MemoriaRichiesteTest,
                         ::testing::Values(BudgetCase{"chunked", ""},
                                           BudgetCase{"chunked_with_a_false_length", "Content-Length: 1\r\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvan
