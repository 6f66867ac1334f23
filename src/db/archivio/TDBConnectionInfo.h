#pragma once
// The location of one database: its file as seen from the service machine and
// the "dati.ini" values that name its server. Plain value type.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace corvan {

// The location values are not enough to build a connection string.
class DbLocationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TDBConnectionInfo {
  std::string FileName;            // full path of the database file; may be empty
  std::string NomeServer;          // "Nome Server"
  std::string LetteraDiscoServer;  // "Lettera Disco Server"
  std::string PercorsoDatabase;    // "PercorsoDatabase"
  std::string Alias;               // "Alias"

  // Reads the four keys of `Section` (missing keys and files read as empty);
  // FileName is left as it was.
  void LoadFromIniFile(const std::filesystem::path& AFileName, std::string_view Section);

  // The Firebird connection string; throws DbLocationError with "Riferimenti file
  // .ini incompleti (...)" when a server is named without a drive or a path.
  std::string GetIBFileName() const;
};

}  // namespace corvan
