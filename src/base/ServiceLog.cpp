#include "base/ServiceLog.h"

#include <Poco/AsyncChannel.h>
#include <Poco/AutoPtr.h>
#include <Poco/FileChannel.h>
#include <Poco/FormattingChannel.h>
#include <Poco/NullChannel.h>
#include <Poco/PatternFormatter.h>

#include <mutex>

namespace corvan {
namespace {

constexpr const char* kLoggerName = "CorvanTermSrv";
std::mutex gOpenLock;
Poco::AutoPtr<Poco::AsyncChannel> gAsync;

}  // namespace

Poco::Logger& ServiceLog() { return Poco::Logger::get(kLoggerName); }

void OpenServiceLog(const std::filesystem::path& folder) {
  std::lock_guard lock(gOpenLock);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return;

  Poco::AutoPtr<Poco::FileChannel> file(new Poco::FileChannel((folder / "corvantermsrv.log").string()));
  file->setProperty("rotation", "10 M");
  file->setProperty("archive", "timestamp");
  file->setProperty("times", "local");
  file->setProperty("purgeCount", "10");
  file->setProperty("flush", "false");

  Poco::AutoPtr<Poco::PatternFormatter> format(new Poco::PatternFormatter("%Y-%m-%d %H:%M:%S.%i [%p] %t"));
  format->setProperty("times", "local");
  Poco::AutoPtr<Poco::FormattingChannel> formatted(new Poco::FormattingChannel(format, file));
  gAsync = new Poco::AsyncChannel(formatted);
  ServiceLog().setChannel(gAsync);
  ServiceLog().setLevel(Poco::Message::PRIO_INFORMATION);
}

void CloseServiceLog() {
  std::lock_guard lock(gOpenLock);
  if (!gAsync) return;
  ServiceLog().setChannel(new Poco::NullChannel);
  gAsync->close();  // drains the queue before returning
  gAsync = nullptr;
}

}  // namespace corvan
