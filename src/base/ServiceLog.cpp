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
#include <chrono>
#include <condition_variable>
#include <cstdint>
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
  BatchingChannel(Poco::AutoPtr<Poco::Channel> target, bool conId) : target_(std::move(target)), conId_(conId) {
    writer_ = std::thread([this] { Run(); });
  }

  void log(const Poco::Message& msg) override {
    std::lock_guard lock(lock_);
    if (stopping_) return;
    pending_.push_back(msg);
    const std::string_view id = conId_ ? IdRichiestaCorrente() : std::string_view();
    if (!id.empty()) {
      std::string text;
      text.reserve(id.size() + 6 + msg.getText().size());
      text.append("[id ").append(id).append("] ").append(msg.getText());
      pending_.back().setText(std::move(text));
    }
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
      misure::RigheLogPerse(1);
      if (lost_++ == 0) {
        // Once per outage, on the console's error stream; the log itself is the
        // thing that fails.
        std::fputs("CorvanTermSrv: the service log cannot be written; lines are lost\n", stderr);
      }
    }
  }

  Poco::AutoPtr<Poco::Channel> target_;
  const bool conId_;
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

Poco::Logger& InstalledLogger(const char* name, SwitchChannel& channel) {
  Poco::Logger& l = Poco::Logger::get(name);
  l.setChannel(&channel);
  l.setLevel(Poco::Message::PRIO_INFORMATION);
  return l;
}

// `fileName` in `folder`, rotated at 10 MiB and purged to the last 10 files;
// null when the folder cannot be made.
Poco::AutoPtr<Poco::FileChannel> LogFile(const std::filesystem::path& folder, const char* fileName) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return nullptr;

  Poco::AutoPtr<Poco::FileChannel> file(new Poco::FileChannel((folder / fileName).string()));
  file->setProperty("rotation", "10 M");
  file->setProperty("archive", "timestamp");
  file->setProperty("times", "local");
  file->setProperty("purgeCount", "10");
  file->setProperty("flush", "true");  // each batch reaches the disk as it is written
  return file;
}

// The service log's batching channel on its file; null when the folder cannot
// be made.
Poco::AutoPtr<BatchingChannel> OpenServiceFile(const std::filesystem::path& folder) {
  Poco::AutoPtr<Poco::FileChannel> file = LogFile(folder, "corvantermsrv.log");
  if (!file) return nullptr;
  Poco::AutoPtr<Poco::PatternFormatter> format(new Poco::PatternFormatter("%Y-%m-%d %H:%M:%S.%i [%p] %t"));
  format->setProperty("times", "local");
  Poco::AutoPtr<Poco::FormattingChannel> formatted(new Poco::FormattingChannel(format, file));
  return new BatchingChannel(formatted, true);
}

// The access log's writer. It takes a line for every request of the
// terminals, so a request hands it bytes and nothing more: the line's time and
// text are appended to one buffer under a short lock (no Poco message, whose
// making asks the kernel for the process id, no allocation once the buffers
// have grown). A writer thread wakes five times a second, or sooner when much
// is waiting, formats the batch as the service log's pattern does ("%Y-%m-%d
// %H:%M:%S.%i [Information] %t", local time) with the same escaping and cap,
// and hands it to the file as one text: one write, one rotation check.
//
// The buffer is bounded in bytes: when the disk falls that far behind, lines
// are dropped and counted as lost instead of growing the process. Lines taken
// before Close() are all written by it; later ones, and any while closed, are
// dropped.
class AccessWriter {
 public:
  static constexpr std::size_t kMaxPendingBytes = 4 * 1024 * 1024;
  static constexpr std::size_t kWakeAtBytes = 256 * 1024;

  void Write(std::string_view text) {
    // No output line shows more of the text than this (each byte writes at
    // least one); LineText() then cuts and marks it.
    text = text.substr(0, kMaxLineBytes + 1);
    const auto micro = std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    {
      std::lock_guard lock(lock_);
      if (!open_) return;
      if (pending_.size() + text.size() <= kMaxPendingBytes) {
        entries_.push_back(Entry{micro, pending_.size(), text.size()});
        pending_.append(text);
        if (pending_.size() >= kWakeAtBytes && !wake_) {
          wake_ = true;
          ready_.notify_one();
        }
        return;
      }
    }
    misure::RigheLogPerse(1);
  }

  // Starts writing to `file`, after closing what was open.
  void Open(Poco::AutoPtr<Poco::Channel> file) {
    Close();
    std::lock_guard lock(lock_);
    file_ = std::move(file);
    stopping_ = false;
    open_ = true;
    writer_ = std::thread([this] { Run(); });
  }

  // Writes what is pending and closes the file.
  void Close() {
    {
      std::lock_guard lock(lock_);
      if (!open_) return;
      open_ = false;
      stopping_ = true;
    }
    ready_.notify_one();
    writer_.join();
    try {
      file_->close();
    } catch (...) {
      // Nothing more can be done for a log that cannot be closed.
    }
    file_ = nullptr;
  }

 private:
  struct Entry {
    std::int64_t micro;  // the line's time, microseconds since the epoch
    std::size_t begin;   // its text in the buffer
    std::size_t size;
  };

  void Run() {
    std::string batch, out;
    std::vector<Entry> entries;
    // One message for every batch: its text keeps its capacity from one batch
    // to the next instead of a new copy of the batch each time.
    Poco::Message message(kAccessLoggerName, std::string(), Poco::Message::PRIO_INFORMATION);
    for (bool last = false; !last;) {
      {
        std::unique_lock lock(lock_);
        ready_.wait_for(lock, kInterval, [this] { return stopping_ || wake_; });
        // The buffers change places: each keeps what it has grown to.
        batch.swap(pending_);
        entries.swap(entries_);
        wake_ = false;
        last = stopping_;
      }
      if (!entries.empty()) {
        out.clear();
        for (const Entry& e : entries) {
          if (!out.empty()) out += '\n';  // the file ends each text with one
          AppendLine(e.micro, std::string_view(batch).substr(e.begin, e.size), out);
        }
        try {
          message.setText(out);
          file_->log(message);
        } catch (...) {
          misure::RigheLogPerse(entries.size());
        }
      }
      batch.clear();
      entries.clear();
    }
  }

  // The date and time of the second are kept from the line before: converting
  // every line's time to local time would cost more than the rest of the line.
  void AppendLine(std::int64_t micro, std::string_view text, std::string& out) {
    const std::time_t second = static_cast<std::time_t>(micro / 1000000);
    if (second != lastSecond_) {
      std::tm local{};
      localtime_r(&second, &local);
      char stamp[32];
      std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
      secondText_ = stamp;
      lastSecond_ = second;
    }
    const int millis = static_cast<int>((micro / 1000) % 1000);
    out += secondText_;
    out += '.';
    out += static_cast<char>('0' + millis / 100);
    out += static_cast<char>('0' + millis / 10 % 10);
    out += static_cast<char>('0' + millis % 10);
    out += " [Information] ";
    // Most lines need no escaping and no cut: they are copied whole.
    const bool plain = text.size() <= kMaxLineBytes && std::none_of(text.begin(), text.end(), [](char c) {
                         const auto u = static_cast<unsigned char>(c);
                         return u < 0x20 || u == 0x7f;
                       });
    if (plain)
      out.append(text);
    else
      out += LineText(text);
  }

  static constexpr auto kInterval = std::chrono::milliseconds(200);

  std::mutex lock_;
  std::condition_variable ready_;
  std::string pending_;
  std::vector<Entry> entries_;
  bool open_ = false;
  bool stopping_ = false;
  bool wake_ = false;
  std::thread writer_;
  Poco::AutoPtr<Poco::Channel> file_;  // set while closed, used by the writer thread
  std::time_t lastSecond_ = -1;       // writer thread only
  std::string secondText_;
};

// Left to the end of the process: request threads may still write to it.
AccessWriter& Access() {
  static AccessWriter* writer = new AccessWriter;
  return *writer;
}

}  // namespace

Poco::Logger& ServiceLog() {
  static Poco::Logger& logger = InstalledLogger(kLoggerName, Switch());
  return logger;
}

void OpenServiceLog(const std::filesystem::path& folder) {
  std::lock_guard lock(gOpenLock);
  ServiceLog();
  if (auto channel = OpenServiceFile(folder)) Switch().Set(channel);
}

void CloseServiceLog() {
  std::lock_guard lock(gOpenLock);
  Switch().Set(nullptr);
}

void OpenAccessLog(const std::filesystem::path& folder) {
  std::lock_guard lock(gOpenLock);
  if (auto file = LogFile(folder, "accessi.log")) Access().Open(file);
}

void CloseAccessLog() {
  std::lock_guard lock(gOpenLock);
  Access().Close();
}

void WriteAccessLine(std::string_view line) { Access().Write(line); }

}  // namespace corvan
