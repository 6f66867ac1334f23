#include "base/ServiceLog.h"

#include <Poco/AutoPtr.h>
#include <Poco/Channel.h>
#include <Poco/FileChannel.h>
#include <Poco/FormattingChannel.h>
#include <Poco/NullChannel.h>
#include <Poco/PatternFormatter.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace corvan {
namespace {

constexpr const char* kLoggerName = "CorvanTermSrv";

// Collects messages from request threads and hands them to the file in
// batches, from a writer thread that wakes a few times a second (or sooner
// when many are waiting). A request pays for a lock and a copy, never for a
// thread wake-up or the disk.
class BatchingChannel final : public Poco::Channel {
 public:
  explicit BatchingChannel(Poco::AutoPtr<Poco::Channel> target) : target_(std::move(target)) {
    writer_ = std::thread([this] { Run(); });
  }

  void log(const Poco::Message& msg) override {
    std::lock_guard lock(lock_);
    if (stopping_) return;
    pending_.push_back(msg);
    if (pending_.size() == kWakeAt) ready_.notify_one();
  }

  // Writes what is pending and stops the writer; later messages are dropped.
  void close() override {
    {
      std::lock_guard lock(lock_);
      if (stopping_) return;
      stopping_ = true;
    }
    ready_.notify_one();
    writer_.join();
    target_->close();
  }

 private:
  static constexpr size_t kWakeAt = 512;
  static constexpr auto kInterval = std::chrono::milliseconds(200);

  void Run() {
    std::vector<Poco::Message> batch;
    for (bool last = false; !last;) {
      {
        std::unique_lock lock(lock_);
        ready_.wait_for(lock, kInterval, [this] { return stopping_ || pending_.size() >= kWakeAt; });
        batch.swap(pending_);
        last = stopping_;
      }
      for (const Poco::Message& m : batch) target_->log(m);
      batch.clear();
    }
  }

  Poco::AutoPtr<Poco::Channel> target_;
  std::mutex lock_;
  std::condition_variable ready_;
  std::vector<Poco::Message> pending_;
  bool stopping_ = false;
  std::thread writer_;
};

std::mutex gOpenLock;
Poco::AutoPtr<BatchingChannel> gChannel;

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
  file->setProperty("flush", "true");  // each batch reaches the disk as it is written

  Poco::AutoPtr<Poco::PatternFormatter> format(new Poco::PatternFormatter("%Y-%m-%d %H:%M:%S.%i [%p] %t"));
  format->setProperty("times", "local");
  Poco::AutoPtr<Poco::FormattingChannel> formatted(new Poco::FormattingChannel(format, file));
  gChannel = new BatchingChannel(formatted);
  ServiceLog().setChannel(gChannel);
  ServiceLog().setLevel(Poco::Message::PRIO_INFORMATION);
}

void CloseServiceLog() {
  std::lock_guard lock(gOpenLock);
  if (!gChannel) return;
  ServiceLog().setChannel(new Poco::NullChannel);
  gChannel->close();  // writes what is pending before returning
  gChannel = nullptr;
}

}  // namespace corvan
