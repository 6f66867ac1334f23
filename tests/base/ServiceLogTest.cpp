// The service log under hostile conditions: texts that would break its lines,
// and a log that cannot be written, which must never stop the service.

#include "base/ServiceLog.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api/engine/Engine.h"
#include "api/engine/HttpListener.h"
#include "api/engine/TAppWebModule.h"
#include "base/Metrics.h"
#include "support/HttpCall.h"

namespace corvan {
namespace {

namespace fs = std::filesystem;

class ServiceLogTest : public ::testing::Test {
 protected:
  // mkdtemp writes the real name over the X's in pattern itself, so folder_ is taken from it only
  // afterwards.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "corvan-log-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    // Closes the log even when a failed assertion left the test early, and before its folder goes.
    CloseServiceLog();
    // With an error code, a failed removal does not throw out of the teardown.
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }

  // Call it after CloseServiceLog, when the lines have reached the file. A file that cannot be
  // opened gives an empty list.
  std::vector<std::string> LoggedLines() {
    std::ifstream in(folder_ / "logs" / "corvantermsrv.log", std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  fs::path folder_;
};

TEST_F(ServiceLogTest, ControlCharactersAreEscapedAndLongLinesCut) {
  OpenServiceLog(folder_ / "logs");
  ServiceLog().warning("primo\nFALSO [Error] riga\r\tx\x01y\x7f");
  ServiceLog().warning(std::string(10000, 'a'));
  ServiceLog().warning(std::string(4095, 'b') + "\xc3\xa8" + "tail");  // a two-byte character across the cap
  CloseServiceLog();

  auto lines = LoggedLines();
  // Three warnings must give three lines; a raw line feed from the first would have made a fourth.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find(R"(primo\nFALSO [Error] riga\r\tx\x01y\x7F)"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find(std::string(4096, 'a') + " [...]"), std::string::npos);
  // The check above would also match the end of a longer run, so this one rules out a 4097th
  // letter.
  EXPECT_EQ(lines[1].find(std::string(4097, 'a')), std::string::npos);
  // The 4095 letters and the two-byte character make 4097 bytes, so a cut at 4096 would split the
  // character; the whole of it is dropped instead.
  EXPECT_NE(lines[2].find(std::string(4095, 'b') + " [...]"), std::string::npos) << "cut before the character";
}

struct UnwritableCase {
  const char* name;
  // Makes "logs/corvantermsrv.log" impossible to write (root ignores file modes).
  std::function<void(const fs::path& logs)> spoil;
};

void PrintTo(const UnwritableCase& c, std::ostream* os) { *os << c.name; }

// The two cases fail at different points: a folder in the file's place cannot be opened for
// writing, while /dev/full opens and then refuses each write for lack of space.
const UnwritableCase kUnwritable[] = {
    {"log_file_is_a_folder", [](const fs::path& logs) { fs::create_directories(logs / "corvantermsrv.log"); }},
    {"disk_full",
     [](const fs::path& logs) {
       fs::create_directories(logs);
       fs::create_symlink("/dev/full", logs / "corvantermsrv.log");
     }},
};

// WithParamInterface adds only the parameter; TestWithParam would bring in a second
// ::testing::Test base beside the one from ServiceLogTest.
class UnwritableLogTest : public ServiceLogTest, public ::testing::WithParamInterface<UnwritableCase> {};

TEST_P(UnwritableLogTest, ServiceKeepsServing) {
  if (GetParam().name == std::string("disk_full") && !fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // Spoiled before the open, so the log has no working file at any moment of the test.
  GetParam().spoil(folder_ / "logs");
  OpenServiceLog(folder_ / "logs");

  RegistroLogin registro;
  Engine engine(TAppWebModule::ServiceRoutes(), registro);
  // Port 0 lets the system choose a free port, which Port() gives once the listener has started.
  HttpListener listener(engine, 0);
  listener.Start();
  for (int round = 0; round < 3; ++round) {
    // Each request logs; the writer meets the failure within a fifth of a second.
    auto r = test::HttpGet(listener.Port(), "/connessione/TestConnessioneCorvanLink");
    EXPECT_EQ(r.status, 200) << "round " << round;
    EXPECT_EQ(test::HttpGet(listener.Port(), "/nessuna/rotta", "application/json").status, 404);
    // Twice the writer's fifth of a second, so the later rounds are served after the failure has
    // been met.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
  }
  listener.Stop();
  CloseServiceLog();  // closing a broken log does not throw either
}

INSTANTIATE_TEST_SUITE_P(Cases, UnwritableLogTest, ::testing::ValuesIn(kUnwritable),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServiceLogTest, LinesLostWhileTheLogCouldNotBeWrittenAreCounted) {
  const fs::path logs = folder_ / "logs";
  fs::create_directories(logs / "corvantermsrv.log");
  OpenServiceLog(logs);
  ServiceLog().warning("lost one");
  ServiceLog().warning("lost two");
  // Gives the writer time to try both lines and fail. Without the wait the folder could be gone
  // before the first try, and nothing would be lost.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  fs::remove(logs / "corvantermsrv.log");
  ServiceLog().warning("written");
  CloseServiceLog();

  auto lines = LoggedLines();
  // The count of lost lines comes first, then the line that got through.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("2 log lines could not be written"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("written"), std::string::npos) << lines[1];
}

std::vector<std::string> FileLines(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST_F(ServiceLogTest, AccessLogWritesEveryLineTakenBeforeItsCloseEscapedAndCut) {
  const fs::path logs = folder_ / "logs";
  WriteAccessLine("before the open");  // dropped
  OpenAccessLog(logs);
  constexpr int kThreads = 4, kEach = 5000;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t)
    writers.emplace_back([t] {
      for (int i = 0; i < kEach; ++i) WriteAccessLine("thread=" + std::to_string(t) + " n=" + std::to_string(i));
    });
  // Joined before the two special lines are logged, so that those are the last two in the file.
  for (auto& w : writers) w.join();
  WriteAccessLine("a\nb\tc\x01");
  WriteAccessLine(std::string(10000, 'z'));
  CloseAccessLog();
  WriteAccessLine("after the close");  // dropped

  const auto lines = FileLines(logs / "accessi.log");
  // 4 threads of 5000 lines plus the two special ones make 20002; the lines before the open and
  // after the close add nothing. Being fatal, it also keeps the unsigned size() - 2 below from
  // wrapping.
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kEach + 2));
  // The number expected next from each thread. Threads may interleave freely, but a lost, repeated
  // or swapped line breaks its own thread's sequence.
  std::vector<int> next(kThreads, 0);
  for (std::size_t i = 0; i < lines.size() - 2; ++i) {
    // "YYYY-MM-DD HH:MM:SS.mmm [Information] thread=T n=N", each thread's lines in order.
    const std::string& l = lines[i];
    ASSERT_GT(l.size(), 24u);
    EXPECT_EQ(l.substr(19, 1), ".") << l;
    const auto text = l.find(" [Information] thread=");
    // The timestamp takes 23 characters, with the dot before the milliseconds at index 19.
    ASSERT_EQ(text, 23u) << l;
    // The searched text is 22 characters long, so this starts at the thread number, and stoi stops
    // at the space after it.
    const int t = std::stoi(l.substr(text + 22));
    // Must be fatal, since t indexes next below.
    ASSERT_TRUE(t >= 0 && t < kThreads) << l;
    EXPECT_EQ(l.substr(l.find(" n=") + 3), std::to_string(next[t]++)) << l;
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kEach);
  EXPECT_EQ(lines[lines.size() - 2].substr(23), R"( [Information] a\nb\tc\x01)");
  EXPECT_EQ(lines.back().substr(23), " [Information] " + std::string(4096, 'z') + " [...]");
}

TEST_F(ServiceLogTest, AccessLinesThatCannotBeWrittenAreCountedAsLost) {
  const fs::path logs = folder_ / "logs";
  fs::create_directories(logs / "accessi.log");  // a folder: the file cannot be opened
  // The counter belongs to the whole process and other tests may have raised it, so only the
  // difference is checked.
  const auto lost = metrics::Process().logLinesLost.load();
  OpenAccessLog(logs);
  for (int i = 0; i < 3; ++i) WriteAccessLine("line " + std::to_string(i));
  // The count is read after the close, when the writer has dealt with all three lines.
  CloseAccessLog();
  EXPECT_EQ(metrics::Process().logLinesLost.load() - lost, 3u);
}

}  // namespace
}  // namespace corvan
