#include "base/ServiceLog.h"

#include <Poco/AutoPtr.h>
#include <Poco/Channel.h>
#include <Poco/FileChannel.h>
#include <Poco/Message.h>

#include "base/RequestId.h"
#include "base/Metrics.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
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

// The writer of one log file. A line is handed to it as bytes: its time (taken
// at the call), its level and its text are appended to one buffer under a
// short lock (no message object, no formatting, no allocation once the buffers
// have grown). A writer thread wakes five times a second, or sooner when much
// is waiting, formats the batch in the lines' form ("%Y-%m-%d %H:%M:%S.%i
// [Level] text", local time; the date and time of a second made once, so the
// time zone is not looked up per line) with the escaping and cap of LineText,
// and hands it to the file as one text: one write, one rotation check.
//
// The buffer is bounded in bytes: when the disk falls that far behind, lines
// are dropped and counted as lost instead of growing the process. Lines taken
// before Close() are all written by it; later ones, and any while closed, are
// dropped. A batch the file refuses is counted as lost; with `noteLosses` the
// count is also written as a line once writing works again, and the first loss
// of an outage is said on the console's error stream.
class LineWriter {
 public:
  LineWriter(std::size_t maxPendingBytes, bool noteLosses)
      : maxPendingBytes_(maxPendingBytes), noteLosses_(noteLosses) {}

  // `prefix` goes before `text` (a request's id), both in one line.
  void Write(const char* level, std::string_view prefix, std::string_view text) {
    // No output line shows more of the text than this (each byte writes at
    // least one); LineText() then cuts and marks it.
    text = text.substr(0, kMaxLineBytes + 1);
    const auto micro = std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    {
      std::lock_guard lock(lock_);
      if (!open_) return;
      const std::size_t size = prefix.size() + text.size();
      if (pending_.size() + size <= maxPendingBytes_) {
        entries_.push_back(Entry{micro, level, pending_.size(), size});
        pending_.append(prefix);
        pending_.append(text);
        if ((pending_.size() >= kWakeAtBytes || entries_.size() >= kWakeAtLines) && !wake_) {
          wake_ = true;
          ready_.notify_one();
        }
        return;
      }
    }
    metrics::LogLinesLost(1);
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
  static constexpr std::size_t kWakeAtBytes = 256 * 1024;
  static constexpr std::size_t kWakeAtLines = 512;
  static constexpr auto kInterval = std::chrono::milliseconds(200);

  struct Entry {
    std::int64_t micro;  // the line's time, microseconds since the epoch
    const char* level;
    std::size_t begin;   // its text in the buffer
    std::size_t size;
  };

  void Run() {
    std::string batch, out;
    std::vector<Entry> entries;
    // One message for every batch: its text keeps its capacity from one batch
    // to the next instead of a new copy of the batch each time.
    Poco::Message message(kLoggerName, std::string(), Poco::Message::PRIO_INFORMATION);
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
        if (noteLosses_ && lost_ > 0) {
          const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
          AppendLine(now, "Warning", std::to_string(lost_) + " log lines could not be written", out);
        }
        for (const Entry& e : entries) {
          if (!out.empty()) out += '\n';  // the file ends each text with one
          AppendLine(e.micro, e.level, std::string_view(batch).substr(e.begin, e.size), out);
        }
        try {
          message.setText(out);
          file_->log(message);
          lost_ = 0;
        } catch (...) {
          metrics::LogLinesLost(entries.size());
          if (noteLosses_ && lost_ == 0) {
            // Once per outage, on the console's error stream; the log itself
            // is the thing that fails.
            std::fputs("CorvanTermSrv: the service log cannot be written; lines are lost\n", stderr);
          }
          lost_ += entries.size();
        }
      }
      batch.clear();
      entries.clear();
    }
  }

  void AppendLine(std::int64_t micro, const char* level, std::string_view text, std::string& out) {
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
    out += " [";
    out += level;
    out += "] ";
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

  const std::size_t maxPendingBytes_;
  const bool noteLosses_;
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
  unsigned long lost_ = 0;  // writer thread only
};

std::mutex gOpenLock;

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

// Both left to the end of the process: request threads may still write to them.
LineWriter& Service() {
  static LineWriter* writer = new LineWriter(16 * 1024 * 1024, true);
  return *writer;
}
LineWriter& Access() {
  static LineWriter* writer = new LineWriter(4 * 1024 * 1024, false);
  return *writer;
}

const char* LevelName(ServiceLogger::Level level) {
  switch (level) {
    case ServiceLogger::Level::Fatal: return "Fatal";
    case ServiceLogger::Level::Critical: return "Critical";
    case ServiceLogger::Level::Error: return "Error";
    case ServiceLogger::Level::Warning: return "Warning";
    case ServiceLogger::Level::Notice: return "Notice";
    case ServiceLogger::Level::Information: return "Information";
  }
  return "Information";
}

// Appends `n` in `base`, at least `width` characters wide.
void AppendNumber(std::string& out, std::uint64_t n, bool negative, int base, bool upper, int width, bool zero,
                  bool left) {
  char digits[24];
  int count = 0;
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  do {
    digits[count++] = set[n % static_cast<unsigned>(base)];
    n /= static_cast<unsigned>(base);
  } while (n != 0);
  const int length = count + (negative ? 1 : 0);
  if (!left && !zero)
    for (int i = length; i < width; ++i) out += ' ';
  if (negative) out += '-';
  if (!left && zero)
    for (int i = length; i < width; ++i) out += '0';
  while (count > 0) out += digits[--count];
  if (left)
    for (int i = length; i < width; ++i) out += ' ';
}

void AppendArg(std::string& out, const LogArg& arg, char type, int width, int precision, bool zero, bool left) {
  const int base = (type == 'x' || type == 'X') ? 16 : (type == 'o' ? 8 : 10);
  switch (arg.kind()) {
    case LogArg::Kind::Text: {
      std::string_view text = arg.Text();
      if (precision >= 0 && static_cast<std::size_t>(precision) < text.size()) text = text.substr(0, precision);
      const int pad = width - static_cast<int>(text.size());
      if (!left)
        for (int i = 0; i < pad; ++i) out += ' ';
      out.append(text);
      if (left)
        for (int i = 0; i < pad; ++i) out += ' ';
      return;
    }
    case LogArg::Kind::Signed: {
      const std::int64_t v = arg.Signed();
      const std::uint64_t magnitude = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
      AppendNumber(out, magnitude, v < 0, base, type == 'X', width, zero, left);
      return;
    }
    case LogArg::Kind::Unsigned:
      AppendNumber(out, arg.Unsigned(), false, base, type == 'X', width, zero, left);
      return;
    case LogArg::Kind::Real: {
      char text[64];
      std::snprintf(text, sizeof text, "%*.*f", left ? -width : width, precision >= 0 ? precision : 6, arg.Real());
      out += text;
      return;
    }
  }
}

}  // namespace

std::string FormatLogText(std::string_view format, std::initializer_list<LogArg> args) {
  std::string out;
  out.reserve(format.size() + 16 * args.size());
  const LogArg* next = args.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c != '%' || i + 1 == format.size()) {
      out += c;
      continue;
    }
    if (format[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // %[flags][width][.precision][modifiers]type
    std::size_t at = i + 1;
    bool zero = false, left = false;
    for (; at < format.size() && std::strchr("-+0 #", format[at]); ++at) {
      if (format[at] == '0') zero = true;
      if (format[at] == '-') left = true;
    }
    int width = 0, precision = -1;
    for (; at < format.size() && std::isdigit(static_cast<unsigned char>(format[at])); ++at)
      width = width * 10 + (format[at] - '0');
    if (at < format.size() && format[at] == '.') {
      precision = 0;
      for (++at; at < format.size() && std::isdigit(static_cast<unsigned char>(format[at])); ++at)
        precision = precision * 10 + (format[at] - '0');
    }
    while (at < format.size() && std::strchr("lLhz?", format[at])) ++at;
    if (at == format.size()) {
      out.append(format.substr(i));
      break;
    }
    if (next == args.end()) {
      out += "[ERRFMT]";
    } else {
      AppendArg(out, *next++, format[at], width, precision, zero && !left, left);
    }
    i = at;
  }
  return out;
}

void ServiceLogger::Log(Level level, std::string_view format, std::initializer_list<LogArg> args) {
  const std::string_view id = CurrentRequestId();
  std::string prefix;
  if (!id.empty()) prefix.append("[id ").append(id).append("] ");
  if (args.size() == 0) {
    Service().Write(LevelName(level), prefix, format);
  } else {
    Service().Write(LevelName(level), prefix, FormatLogText(format, args));
  }
}

ServiceLogger& ServiceLog() {
  static ServiceLogger logger;
  return logger;
}

void OpenServiceLog(const std::filesystem::path& folder) {
  std::lock_guard lock(gOpenLock);
  if (auto file = LogFile(folder, "corvantermsrv.log")) Service().Open(file);
}

void CloseServiceLog() {
  std::lock_guard lock(gOpenLock);
  Service().Close();
}

void OpenAccessLog(const std::filesystem::path& folder) {
  std::lock_guard lock(gOpenLock);
  if (auto file = LogFile(folder, "accessi.log")) Access().Open(file);
}

void CloseAccessLog() {
  std::lock_guard lock(gOpenLock);
  Access().Close();
}

void WriteAccessLine(std::string_view line) { Access().Write("Information", {}, line); }

}  // namespace corvan
