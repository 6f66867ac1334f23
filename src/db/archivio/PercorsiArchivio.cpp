/*
 * Cuts and joins path text at its delimiters, so that ApriArchivio and TDBConnectionInfo can build
 * connection strings from the pieces. Either slash splits a path, but only a pair of backslashes
 * marks a network one. A part that is missing comes back as empty text.
 */
#include "db/archivio/PercorsiArchivio.h"

#include "base/CaseInsensitive.h"

namespace corvan::percorsi {

bool IsDelimiter(char c) { return c == '\\' || c == '/'; }

bool EndsWithDelimiter(std::string_view path) { return !path.empty() && IsDelimiter(path.back()); }

std::string WithFinalBackslash(std::string_view path) {
  std::string out(path);
  // An empty folder gets no backslash, or GetIBFileName would put two in a row between the drive
  // and the file name.
  if (!out.empty() && !EndsWithDelimiter(out)) out += '\\';
  return out;
}

std::string FolderOf(std::string_view path) {
  size_t pos = path.find_last_of("\\/");
  return pos == std::string_view::npos ? std::string() : std::string(path.substr(0, pos + 1));
}

std::string FileNameOf(std::string_view path) {
  size_t pos = path.find_last_of("\\/");
  return std::string(pos == std::string_view::npos ? path : path.substr(pos + 1));
}

bool IsNetworkPath(std::string_view path) { return path.size() >= 2 && path[0] == '\\' && path[1] == '\\'; }

bool HasNetworkMark(std::string_view path) { return path.find("\\\\") != std::string_view::npos; }

std::string DriveOf(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':') return std::string(path.substr(0, 2));
  return {};
}

std::string RelativeTo(std::string_view path, std::string_view base) {
  if (base.empty() || path.size() < base.size() || !EqualsNoCase(path.substr(0, base.size()), base)) {
    return std::string(path);
  }
  std::string_view rest = path.substr(base.size());
  if (!rest.empty() && IsDelimiter(rest.front())) rest.remove_prefix(1);
  return std::string(rest);
}

std::string DatiIni(std::string_view folder) {
  std::string file(folder);
  // An empty folder gives a bare dati.ini, which is looked up in the current directory.
  if (!file.empty() && !EndsWithDelimiter(file)) file += '/';
  return file + "dati.ini";
}

PercorsoUnc SplitNetworkPath(std::string_view path) {
  PercorsoUnc out;
  // \\SRV\D\rest\a.fdb gives host SRV, afterHost D\rest\a.fdb, share D and rest rest\a.fdb.
  // Without the leading pair the text is taken to begin with the host.
  std::string_view afterMark = IsNetworkPath(path) ? path.substr(2) : path;
  size_t hostEnd = afterMark.find_first_of("\\/");
  if (hostEnd == std::string_view::npos) {
    out.host = afterMark;
    return out;
  }
  out.host = afterMark.substr(0, hostEnd);
  out.afterHost = afterMark.substr(hostEnd + 1);
  size_t shareEnd = out.afterHost.find_first_of("\\/");
  if (shareEnd == std::string::npos) {
    out.share = out.afterHost;
  } else {
    out.share = out.afterHost.substr(0, shareEnd);
    out.rest = out.afterHost.substr(shareEnd + 1);
  }
  return out;
}

}  // namespace corvan::percorsi
