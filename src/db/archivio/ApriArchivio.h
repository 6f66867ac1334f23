#pragma once
// Attaching to a company database or the user directory.
//
// The interactive way (ApriArchivio, ConnettiOCreaDatabase) never throws for an
// attachment problem: it tries several connection strings, may create an empty
// database, and may show notices to the operator or ask the prompt (through
// CurrentOperatorDesk()). The strict way (ConnettiConInfo, ConnettiDaFile) uses
// one connection string, creates nothing, asks nobody and throws.
//
// Paths keep the network forms of the management system (\\host\share\...);
// both "\" and "/" are accepted as path delimiters, so local Linux paths work.
// An empty user or password means the administrator's (AdminCredentials.h).

#include <string>
#include <utility>

#include "db/Database.h"
#include "db/archivio/TDBConnectionInfo.h"

namespace corvan {

// Default database file name when none is given.
inline constexpr const char* kNomeArchivioPredefinito = "archivio.fdb";

// `folder` ends with a path delimiter. True when `db` is attached at the end.
bool ApriArchivio(Database& db, const std::string& folder, const std::string& fileName, const std::string& user = {},
                  const std::string& password = {});

// Attaches `path` (on `server`, with its drive letter replaced by `letter` when
// both are set), or creates a database there when the attachment fails. True
// when attached, possibly to the database just created.
bool ConnettiOCreaDatabase(Database& db, const std::string& path, const std::string& server = {},
                           const std::string& letter = {}, const std::string& user = {},
                           const std::string& password = {});

struct PercorsoDiRete {
  std::string prefisso;               // connection-string prefix
  bool condivisioneConNome = false;   // the share has a name, not a drive letter
  bool stop = false;                  // a notice was shown; no attempt must follow
};
// For a folder \\host\share\rest\ and the "Percorso Nel Server" value.
PercorsoDiRete ConvertiPercorsoDiRete(const std::string& folder, const std::string& percorsoNelServer);

// Server name and drive letter from the folder's "dati.ini", asking the operator
// (and writing the answer there) when no server is named. Both may be empty.
std::pair<std::string, std::string> ChiediServerEDisco(const std::string& folder);

// Throw DbLocationError or DbError.
void ConnettiConInfo(Database& db, const TDBConnectionInfo& info);
void ConnettiDaFile(Database& db, const std::string& fileName);

}  // namespace corvan
