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

#include <filesystem>
#include <string_view>

#include <Poco/Logger.h>

namespace corvan {

// Routes ServiceLog() to files in `folder` (created when missing). Until this is
// called, or when the folder cannot be written, log lines are dropped.
void OpenServiceLog(const std::filesystem::path& folder);

// Flushes and closes the files; later lines are dropped.
void CloseServiceLog();

// The logger every part of the service writes to. Thread-safe. A line written
// on a thread that serves a request begins with "[id <request id>] ".
Poco::Logger& ServiceLog();

// The access log: "accessi.log" in `folder`, one line per request, with the
// same line form, escaping, cap, batching, rotation and purging as the service
// log. Until it is opened (and after it is closed) its lines are dropped.
void OpenAccessLog(const std::filesystem::path& folder);
void CloseAccessLog();
// One line of the access log; cheap enough for every request. Thread-safe.
void WriteAccessLine(std::string_view line);

}  // namespace corvan
