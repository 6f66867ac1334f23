// The service log opened and closed while other threads keep logging, as
// requests left stuck by a bounded stop do while the service closes its log.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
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

  constexpr int kWriters = 4;
  constexpr long kLinesAfterOpen = 100;
  std::atomic<bool> stop{false};
  // Lines each writer has finished logging; line n of writer t reads
  // "writer t line n".
  std::atomic<long> done[kWriters] = {};
  // Set once the last log is open: from then on each writer stops after
  // its lines to check, so that a writer the scheduler runs late does not
  // find the file rotated by the others' lines.
  std::atomic<long> first[kWriters] = {};
  std::atomic<bool> checking{false};
  std::vector<std::thread> writers;
  for (int t = 0; t < kWriters; ++t)
    writers.emplace_back([&, t] {
      for (long n = 0; !stop; ++n) {
        ServiceLog().information("writer %d line %ld", t, n);
        done[t] = n + 1;
        if (checking && n + 1 >= first[t] + kLinesAfterOpen) break;
      }
    });
  for (int round = 0; round < 30; ++round) {
    OpenServiceLog(folder / ("round" + std::to_string(round % 3)));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    CloseServiceLog();
  }
  // Open at the end. A line that a writer begins after the open has
  // returned must reach the file: for writer t, every line past the one that
  // may have been under way at the open.
  OpenServiceLog(folder / "last");
  for (int t = 0; t < kWriters; ++t) first[t] = done[t].load() + 1;
  checking = true;
  // Each writer gets its turn on the processor at some point; how soon is
  // the scheduler's affair, so the wait is long and bounded.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  auto allWrote = [&] {
    for (int t = 0; t < kWriters; ++t)
      if (done[t].load() < first[t] + kLinesAfterOpen) return false;
    return true;
  };
  while (!allWrote() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  stop = true;
  for (auto& w : writers) w.join();
  ServiceLog().information("last line");
  CloseServiceLog();
  ServiceLog().information("after the close");  // dropped, never a crash

  const std::string text = FileText(folder / "last" / "corvantermsrv.log");
  std::set<std::pair<int, long>> logged;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    int t = 0;
    long n = 0;
    const size_t at = line.find("writer ");
    if (at != std::string::npos && std::sscanf(line.c_str() + at, "writer %d line %ld", &t, &n) == 2) logged.insert({t, n});
  }
  for (int t = 0; t < kWriters; ++t) {
    const long last = done[t].load();
    ASSERT_GE(last, first[t] + kLinesAfterOpen) << "writer " << t << " did not run within the wait";
    long missing = 0;
    for (long n = first[t]; n < last; ++n) missing += logged.count({t, n}) == 0;
    EXPECT_EQ(missing, 0) << "of writer " << t << "'s " << last - first[t] << " lines after the open";
  }
  EXPECT_NE(text.find("last line"), std::string::npos);
  EXPECT_EQ(text.find("after the close"), std::string::npos);
  fs::remove_all(folder);
}

}  // namespace
}  // namespace corvan
