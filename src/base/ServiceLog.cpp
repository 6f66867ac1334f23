#include "base/ServiceLog.h"

#include <Poco/AutoPtr.h>
#include <Poco/Channel.h>
#include <Poco/FileChannel.h>
#include <Poco/FormattingChannel.h>
#include <Poco/PatternFormatter.h>

#include <Poco/Exception.h>

#include "base/IdRichiesta.h"
#include "base/Misure.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <ctime>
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
  // `conId`: each line written on a request's thread begins with that request's
  // id, so the lines of one request can be found from its access-log line.
  // `unaScrittura`: the formatter of the lines, which the channel then applies
  // itself and writes each batch to `target` (the file) as one text, one write
  // instead of one per line; for a log with a line per request.
  BatchingChannel(Poco::AutoPtr<Poco::Channel> target, bool conId,
                  Poco::AutoPtr<Poco::Formatter> unaScrittura = nullptr)
      : target_(std::move(target)), conId_(conId), unaScrittura_(std::move(unaScrittura)) {
    writer_ = std::thread([this] { Run(); });
  }

  void log(const Poco::Message& msg) override {
    std::lock_guard lock(lock_);
    if (stopping_) return;
    pending_.push_back(msg);
    if (conId_ && !IdRichiestaCorrente().empty())
      pending_.back().setText("[id " + IdRichiestaCorrente() + "] " + msg.getText());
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
      if (unaScrittura_ && !batch.empty())
        WriteAll(batch);
      else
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
      misure::RigheLogPerse(1);
      if (lost_++ == 0) {
        // Once per outage, on the console's error stream; the log itself is the
        // thing that fails.
        std::fputs("CorvanTermSrv: the service log cannot be written; lines are lost\n", stderr);
      }
    }
  }

  void WriteAll(std::vector<Poco::Message>& batch) {
    std::string all;
    for (Poco::Message& m : batch) {
      if (!all.empty()) all += '\n';
      AppendLine(m, all);
    }
    try {
      target_->log(Poco::Message(batch.front().getSource(), all, Poco::Message::PRIO_INFORMATION));
    } catch (...) {
      misure::RigheLogPerse(batch.size());
    }
  }

  // The line as the service log's pattern writes it ("%Y-%m-%d %H:%M:%S.%i
  // [%p] %t", local time), with the date and time of the second kept from the
  // line before: converting every line's time to local time would cost more
  // than the rest of the line.
  void AppendLine(const Poco::Message& m, std::string& out) {
    const Poco::Timestamp::TimeVal micro = m.getTime().epochMicroseconds();
    const std::time_t second = static_cast<std::time_t>(micro / 1000000);
    if (second != lastSecond_) {
      std::tm local{};
      localtime_r(&second, &local);
      char text[32];
      std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
      secondText_ = text;
      lastSecond_ = second;
    }
    char millis[8];
    std::snprintf(millis, sizeof millis, ".%03d", static_cast<int>((micro / 1000) % 1000));
    out += secondText_;
    out += millis;
    out += " [";
    out += PriorityName(m.getPriority());
    out += "] ";
    out += LineText(m.getText());
  }

  static const char* PriorityName(Poco::Message::Priority p) {
    switch (p) {
      case Poco::Message::PRIO_FATAL: return "Fatal";
      case Poco::Message::PRIO_CRITICAL: return "Critical";
      case Poco::Message::PRIO_ERROR: return "Error";
      case Poco::Message::PRIO_WARNING: return "Warning";
      case Poco::Message::PRIO_NOTICE: return "Notice";
      case Poco::Message::PRIO_INFORMATION: return "Information";
      case Poco::Message::PRIO_DEBUG: return "Debug";
      default: return "Trace";
    }
  }

  Poco::AutoPtr<Poco::Channel> target_;
  const bool conId_;
  Poco::AutoPtr<Poco::Formatter> unaScrittura_;
  std::time_t lastSecond_ = -1;  // writer thread only
  std::string secondText_;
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
constexpr const char* kAccessLoggerName = "CorvanTermSrv.accessi";

// A switch left to the end of the process: its logger keeps a reference too.
SwitchChannel* NewSwitch() {
  auto* c = new SwitchChannel;
  c->duplicate();
  return c;
}

SwitchChannel& Switch() {
  static SwitchChannel* channel = NewSwitch();
  return *channel;
}

SwitchChannel& AccessSwitch() {
  static SwitchChannel* channel = NewSwitch();
  return *channel;
}

Poco::Logger& InstalledLogger(const char* name, SwitchChannel& channel) {
  Poco::Logger& l = Poco::Logger::get(name);
  l.setChannel(&channel);
  l.setLevel(Poco::Message::PRIO_INFORMATION);
  return l;
}

// A batching channel on `fileName` in `folder`, rotated and purged as the
// service log is; null when the folder cannot be made.
Poco::AutoPtr<BatchingChannel> OpenFile(const std::filesystem::path& folder, const char* fileName, bool conId,
                                        bool unaScrittura = false) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return nullptr;

  Poco::AutoPtr<Poco::FileChannel> file(new Poco::FileChannel((folder / fileName).string()));
  file->setProperty("rotation", "10 M");
  file->setProperty("archive", "timestamp");
  file->setProperty("times", "local");
  file->setProperty("purgeCount", "10");
  file->setProperty("flush", "true");  // each batch reaches the disk as it is written

  Poco::AutoPtr<Poco::PatternFormatter> format(new Poco::PatternFormatter("%Y-%m-%d %H:%M:%S.%i [%p] %t"));
  format->setProperty("times", "local");
  if (unaScrittura) return new BatchingChannel(file, conId, format);
  Poco::AutoPtr<Poco::FormattingChannel> formatted(new Poco::FormattingChannel(format, file));
  return new BatchingChannel(formatted, conId);
}

}  // namespace

Poco::Logger& ServiceLog() {
  static Poco::Logger& logger = InstalledLogger(kLoggerName, Switch());
  return logger;
}

Poco::Logger& AccessLog() {
  static Poco::Logger& logger = InstalledLogger(kAccessLoggerName, AccessSwitch());
  return logger;
}

void OpenServiceLog(const std::filesystem::path& folder) {
  std::lock_guard lock(gOpenLock);
  ServiceLog();
  if (auto channel = OpenFile(folder, "corvantermsrv.log", true)) Switch().Set(channel);
}

void CloseServiceLog() {
  std::lock_guard lock(gOpenLock);
  Switch().Set(nullptr);
}

void OpenAccessLog(const std::filesystem::path& folder) {
  std::lock_guard lock(gOpenLock);
  AccessLog();
  if (auto channel = OpenFile(folder, "accessi.log", false, true)) AccessSwitch().Set(channel);
}

void CloseAccessLog() {
  std::lock_guard lock(gOpenLock);
  AccessSwitch().Set(nullptr);
}

}  // namespace corvan
