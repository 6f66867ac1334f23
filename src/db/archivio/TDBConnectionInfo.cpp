#include "db/archivio/TDBConnectionInfo.h"

#include "base/IniFile.h"
#include "base/ServiceSettings.h"
#include "db/archivio/PercorsiArchivio.h"

namespace corvan {

namespace p = percorsi;

namespace {

constexpr const char* kIniIncompleto =
    "Riferimenti file .ini incompleti (specificare \"Lettera Disco Server\" o \"PercorsoDatabase\")";

// "D" of a share named D (or "D:"), as a drive "D:".
std::string DriveOfShare(std::string share) {
  while (!share.empty() && p::IsDelimiter(share.back())) share.pop_back();
  if (share.find(':') == std::string::npos) share += ':';
  return share;
}

// "PercorsoDatabase" names the database file; one that ends with a delimiter
// names the folder that holds it, and the file is FileName's.
std::string DatabaseDaPercorso(const TDBConnectionInfo& info) {
  if (p::EndsWithDelimiter(info.PercorsoDatabase)) return info.PercorsoDatabase + p::FileNameOf(info.FileName);
  return info.PercorsoDatabase;
}

}  // namespace

void TDBConnectionInfo::LoadFromIniFile(const std::filesystem::path& AFileName, std::string_view Section) {
  const DirectoryLocation posizione = DirectoryLocation::Read(IniFile::FromFile(AFileName), Section);
  NomeServer = posizione.NomeServer;
  PercorsoDatabase = posizione.PercorsoDatabase;
  LetteraDiscoServer = posizione.LetteraDiscoServer;
  Alias = posizione.Alias;
}

std::string TDBConnectionInfo::GetIBFileName() const {
  if (!NomeServer.empty() && !Alias.empty()) return NomeServer + ":" + Alias;

  if (!NomeServer.empty()) {
    // Named-pipe form: \\server\drive\folder\name.
    std::string drive;
    if (!LetteraDiscoServer.empty()) {
      drive = LetteraDiscoServer + ":";
    } else if (!PercorsoDatabase.empty()) {
      drive = p::DriveOf(PercorsoDatabase);
    } else {
      throw DbLocationError(kIniIncompleto);
    }
    // The folder below the drive: a path's own drive (or \\host\share root) is
    // dropped, since the server's drive takes its place; the file's drive as
    // seen from the service machine may be a mapped letter of another name.
    std::string folder;
    std::string name;
    if (!PercorsoDatabase.empty()) {
      std::string database = DatabaseDaPercorso(*this);
      folder = p::RelativeTo(p::FolderOf(database), p::DriveOf(database));
      name = p::FileNameOf(database);
    } else if (p::IsNetworkPath(FileName)) {
      folder = p::FolderOf(p::SplitNetworkPath(FileName).rest);
      name = p::FileNameOf(FileName);
    } else {
      folder = p::RelativeTo(p::FolderOf(FileName), p::DriveOf(FileName));
      name = p::FileNameOf(FileName);
    }
    return "\\\\" + NomeServer + "\\" + p::WithFinalBackslash(drive) + p::WithFinalBackslash(folder) + name;
  }

  std::string x = PercorsoDatabase.empty() ? FileName : DatabaseDaPercorso(*this);
  if (!p::IsNetworkPath(x)) return x;
  // \\host\share\folder\file: the share is the server's drive.
  p::PercorsoUnc unc = p::SplitNetworkPath(x);
  return "\\\\" + unc.host + "\\" + p::WithFinalBackslash(DriveOfShare(unc.share)) +
         p::WithFinalBackslash(p::FolderOf(unc.rest)) + p::FileNameOf(unc.rest);
}

}  // namespace corvan
