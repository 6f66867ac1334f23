#pragma once
// Path text as the management system writes it: Windows forms ("D:\Dati\",
// network folders "\\host\share\..."), with "/" accepted as a delimiter too so
// that local Linux paths ("/srv/dati/") work. Pure functions on text; nothing
// here touches the file system.

#include <string>
#include <string_view>

namespace corvan::percorsi {

bool IsDelimiter(char c);
bool EndsWithDelimiter(std::string_view path);
// `path` with a final "\" added unless it already ends with a delimiter; an
// empty path stays empty.
std::string WithFinalBackslash(std::string_view path);
// Up to and including the last delimiter ("" when there is none). With
// FileNameOf it splits a company's "Archivio" into the folder and the file
// name that ApriArchivio takes.
std::string FolderOf(std::string_view path);
// After the last delimiter (the whole text when there is none).
std::string FileNameOf(std::string_view path);
// Begins with two backslashes.
bool IsNetworkPath(std::string_view path);
// Holds two consecutive backslashes anywhere.
bool HasNetworkMark(std::string_view path);
// The leading "X:" of a path, or "".
std::string DriveOf(std::string_view path);
// `path` without its leading `base` (letter case ignored) and the delimiter
// after it; `path` whole when it does not begin with `base`.
std::string RelativeTo(std::string_view path, std::string_view base);
// The "dati.ini" of a folder that ends with a delimiter (one is added otherwise).
std::string DatiIni(std::string_view folder);

// The parts of a network path \\host\share\rest: `host`, `share` and `rest`
// (the text after the share's delimiter); empty parts when missing.
struct PercorsoUnc {
  std::string host;
  std::string share;
  std::string afterHost;  // everything after the host's delimiter: share\rest
  std::string rest;
};
PercorsoUnc SplitNetworkPath(std::string_view path);

}  // namespace corvan::percorsi
