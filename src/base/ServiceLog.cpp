#include "base/ServiceLog.h"

#include <Poco/AutoPtr.h>
#include <Poco/Channel.h>
#include <Poco/FileChannel.h>
#include <Poco/FormattingChannel.h>
#include <Poco/PatternFormatter.h>

#include <Poco/Exception.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace corvan {
namespace {

constexpr const char* kLoggerName = "CorvanTermSrv";

// A line never breaks the file's one-line-per-entry form and never runs
// longer than this (texts can carry outside input and database messages).
constexpr std::size_t kMaxLineBytes = 4096;
constexpr std::string_view kCutMark = " [...]";

// Control characters escaped (\n, \r, \t, \xHH) and the text cut to the cap,
// at a UTF-8 character boundary.
std::string LineText(std::string_view text) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  out.reserve(std::min(text.size(), kMaxLineBytes) + kCutMark.size());
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u != 0x7f) {
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 0xf];
    }
    if (out.size() > kMaxLineBytes) {
      std::size_t cut = kMaxLineBytes;
      while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
      out.resize(cut);
      out += kCutMark;
      break;
    }
  }
  return out;
}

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
    try {
      target_->close();
    } catch (...) {
      // Nothing more can be done for a log that cannot be closed.
    }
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
      for (Poco::Message& m : batch) Write(m);
      batch.clear();
    }
  }

  // A log that cannot be written (disk full, folder not writable) loses lines,
  // never the process: nothing escapes the writer thread. The loss is noted in
  // the log as soon as it can be written again.
  void Write(Poco::Message& m) {
    m.setText(LineText(m.getText()));
    try {
      if (lost_ > 0) {
        Poco::Message note(kLoggerName, std::to_string(lost_) + " log lines could not be written",
                           Poco::Message::PRIO_WARNING);
        target_->log(note);
        lost_ = 0;
      }
      target_->log(m);
    } catch (...) {
      if (lost_++ == 0) {
        // Once per outage, on the console's error stream; the log itself is the
        // thing that fails.
        std::fputs("CorvanTermSrv: the service log cannot be written; lines are lost\n", stderr);
      }
    }
  }

  Poco::AutoPtr<Poco::Channel> target_;
  std::mutex lock_;
  std::condition_variable ready_;
  std::vector<Poco::Message> pending_;
  bool stopping_ = false;
  unsigned long lost_ = 0;  // writer thread only
  std::thread writer_;
};

// The one channel of the service's logger, set once and never swapped: a
// logger's channel must not change while other threads may be writing through
// it (requests left stuck by a bounded stop still log). Opening and closing the
// log switch what this channel forwards to instead.
class SwitchChannel final : public Poco::Channel {
 public:
  void log(const Poco::Message& msg) override {
    Poco::AutoPtr<BatchingChannel> target;
    {
      std::lock_guard lock(lock_);
      target = target_;
    }
    if (target) target->log(msg);  // after its close() it drops the line
  }

  void Set(Poco::AutoPtr<BatchingChannel> target) {
    Poco::AutoPtr<BatchingChannel> old;
    {
      std::lock_guard lock(lock_);
      old = target_;
      target_ = std::move(target);
    }
    if (old) old->close();  // writes what is pending before returning
  }

 private:
  std::mutex lock_;
  Poco::AutoPtr<BatchingChannel> target_;
};

std::mutex gOpenLock;

SwitchChannel& Switch() {
  // Left to the end of the process: the logger keeps a reference too.
  static SwitchChannel* channel = [] {
    auto* c = new SwitchChannel;
    c->duplicate();
    return c;
  }();
  return *channel;
}

Poco::Logger& InstalledLogger() {
  static Poco::Logger& logger = [] () -> Poco::Logger& {
    Poco::Logger& l = Poco::Logger::get(kLoggerName);
    l.setChannel(&Switch());
    l.setLevel(Poco::Message::PRIO_INFORMATION);
    return l;
  }();
  return logger;
}

}  // namespace

Poco::Logger& ServiceLog() { return InstalledLogger(); }

void OpenServiceLog(const std::filesystem::path& folder) {
  std::lock_guard lock(gOpenLock);
  InstalledLogger();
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
  Switch().Set(new BatchingChannel(formatted));
}

void CloseServiceLog() {
  std::lock_guard lock(gOpenLock);
  Switch().Set(nullptr);
}

}  // namespace corvan
