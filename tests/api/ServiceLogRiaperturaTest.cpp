// The service log opened and closed while other threads keep logging, as
// requests left stuck by a bounded stop do while the service closes its log.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/ServiceLog.h"

namespace corvan {
namespace {

namespace fs = std::filesystem;

std::string FileText(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ServiceLogRiaperturaTest, ClosingAndReopeningWhileThreadsLogLosesNoLineOfAnOpenLog) {
  std::string pattern = (fs::temp_directory_path() / "corvan-log-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path folder = pattern;

  std::atomic<bool> stop{false};
  std::atomic<long> written{0};
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([&, t] {
      while (!stop) {
        ServiceLog().information("writer %d line", t);
        ++written;
      }
    });
  for (int round = 0; round < 30; ++round) {
    OpenServiceLog(folder / ("round" + std::to_string(round % 3)));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    CloseServiceLog();
  }
  // Open at the end: the writers' lines reach it while they run.
  OpenServiceLog(folder / "last");
  const long at = written.load();
  while (written.load() < at + 1000) std::this_thread::yield();
  stop = true;
  for (auto& w : writers) w.join();
  ServiceLog().information("last line");
  CloseServiceLog();
  ServiceLog().information("after the close");  // dropped, never a crash

  const std::string text = FileText(folder / "last" / "corvantermsrv.log");
  EXPECT_NE(text.find("writer 0 line"), std::string::npos);
  EXPECT_NE(text.find("last line"), std::string::npos);
  EXPECT_EQ(text.find("after the close"), std::string::npos);
  fs::remove_all(folder);
}

}  // namespace
}  // namespace corvan
