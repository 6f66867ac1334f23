#pragma once
// The service log: files under "logs/" in the executable's folder, written in
// batches by a background thread (at most a fifth of a second late) so that
// request threads never wait on the disk, rotated at 10 MiB and keeping the
// last 10 files. Request bodies are never logged here:
// a login body holds a password. Control characters in a text are escaped
// (\n, \r, \t, \xHH) so that each entry stays one line, and a text longer than
// 4096 bytes is cut. A log that cannot be written (disk full, folder not
// writable) loses lines, never the process; the count of lost lines is logged
// once writing works again.

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

namespace corvan {

// Routes ServiceLog() to files in `folder` (created when missing). Until this is
// called, or when the folder cannot be written, log lines are dropped.
void OpenServiceLog(const std::filesystem::path& folder);

// Flushes and closes the files; later lines are dropped.
void CloseServiceLog();

// One argument of a log line, as its text or its number.
class LogArg {
 public:
  enum class Kind { Text, Signed, Unsigned, Real };
  LogArg(const std::string& s) : kind_(Kind::Text), text_(s) {}
  LogArg(std::string_view s) : kind_(Kind::Text), text_(s) {}
  LogArg(const char* s) : kind_(Kind::Text), text_(s ? s : "") {}
  template <class T, std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T>, int> = 0>
  LogArg(T n) : kind_(Kind::Signed), signed_(n) {}
  template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_signed_v<T>, int> = 0>
  LogArg(T n) : kind_(Kind::Unsigned), unsigned_(n) {}
  LogArg(double d) : kind_(Kind::Real), real_(d) {}

  Kind kind() const { return kind_; }
  std::string_view Text() const { return text_; }
  std::int64_t Signed() const { return signed_; }
  std::uint64_t Unsigned() const { return unsigned_; }
  double Real() const { return real_; }

 private:
  Kind kind_;
  std::string_view text_;
  std::int64_t signed_ = 0;
  std::uint64_t unsigned_ = 0;
  double real_ = 0;
};

// The logger every part of the service writes to. Thread-safe. A line written
// on a thread that serves a request begins with "[id <request id>] ".
//
// A call with arguments formats them into the text as printf does ("%s",
// "%d", "%ld", "%hu", "%u", "%x", widths and "%%"; each argument is written as
// what it is, whatever the letter says); a call without arguments logs the
// text as it stands. The line takes its time at the call and is queued as
// bytes under a short lock; a writer thread formats and writes the batch.
class ServiceLogger {
 public:
  enum class Level { Fatal, Critical, Error, Warning, Notice, Information };

  template <class... A>
  void fatal(std::string_view format, const A&... args) { Log(Level::Fatal, format, {LogArg(args)...}); }
  template <class... A>
  void critical(std::string_view format, const A&... args) { Log(Level::Critical, format, {LogArg(args)...}); }
  template <class... A>
  void error(std::string_view format, const A&... args) { Log(Level::Error, format, {LogArg(args)...}); }
  template <class... A>
  void warning(std::string_view format, const A&... args) { Log(Level::Warning, format, {LogArg(args)...}); }
  template <class... A>
  void notice(std::string_view format, const A&... args) { Log(Level::Notice, format, {LogArg(args)...}); }
  template <class... A>
  void information(std::string_view format, const A&... args) { Log(Level::Information, format, {LogArg(args)...}); }

  void Log(Level level, std::string_view format, std::initializer_list<LogArg> args);
};

ServiceLogger& ServiceLog();

// `format` with `args` as ServiceLogger formats them (for its tests).
std::string FormatLogText(std::string_view format, std::initializer_list<LogArg> args);

// The access log: "accessi.log" in `folder`, one line per request, with the
// same line form, escaping, cap, batching, rotation and purging as the service
// log. Until it is opened (and after it is closed) its lines are dropped.
void OpenAccessLog(const std::filesystem::path& folder);
void CloseAccessLog();
// One line of the access log; cheap enough for every request. Thread-safe.
void WriteAccessLine(std::string_view line);

}  // namespace corvan
