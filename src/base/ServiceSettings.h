#pragma once
// The service's own settings: "ParametriCorvanTerm.ini" in the service folder,
// section "CONFIG". It holds the listening port, the location of the user
// directory, the parameters-file user and the service's own keys.
//
// Nothing outlives a request: within a request (a RequestScope on its thread)
// the first Read() reads the file and the later ones give that reading again,
// so one request sees one version of the file; outside a request every Read()
// reads it anew. An edit takes effect with the next request. A missing file
// reads as every key missing.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/IniFile.h"

namespace corvan {

inline constexpr const char* kServiceSettingsFile = "ParametriCorvanTerm.ini";
inline constexpr const char* kConfigSection = "CONFIG";

// Labels one request may print when "MaxEtichette" does not say otherwise.
inline constexpr long long kDefaultMaxLabels = 100;

// The four keys that say where a database is ("Nome Server", "Alias",
// "PercorsoDatabase", "Lettera Disco Server"), read in one place for the
// service's file, the settings object's file and "dati.ini".
struct DirectoryLocation {
  std::string NomeServer;
  std::string Alias;
  std::string PercorsoDatabase;
  std::string LetteraDiscoServer;

  static DirectoryLocation Read(const IniFile& ini, std::string_view sezione = kConfigSection);
};

class ServiceSettings {
 public:
  // While one lives on a thread, Read() on that thread reads the file once.
  // Made by the engine around each request's action. A scope made inside
  // another one on the same thread leaves the outer one in charge.
  class RequestScope {
   public:
    RequestScope();
    ~RequestScope();
    RequestScope(const RequestScope&) = delete;
    RequestScope& operator=(const RequestScope&) = delete;

   private:
    friend class ServiceSettings;
    bool inCharge_ = false;
    std::unique_ptr<ServiceSettings> read_;
  };

  // The service's file: read now, or this request's reading of it.
  static ServiceSettings Read();
  // A file of the same shape elsewhere (a settings object's own file), read now.
  explicit ServiceSettings(std::filesystem::path file);

  bool Exists() const { return exists_; }
  const std::filesystem::path& File() const { return file_; }
  const IniFile& Ini() const { return *ini_; }

  // A key of "CONFIG"; `predefinito` when missing.
  std::string Text(std::string_view chiave, std::string_view predefinito = {}) const;
  // A key of "CONFIG" as a whole number; `predefinito` when missing or not one.
  long long Integer(std::string_view chiave, long long predefinito) const;
  DirectoryLocation Directory() const { return DirectoryLocation::Read(*ini_); }
  // "MaxEtichette": the most labels one request may print. The default when
  // missing, not a whole number, negative or beyond a 32-bit count.
  std::int32_t MaxEtichette() const;

 private:
  std::filesystem::path file_;
  bool exists_ = false;
  // Shared with the other readings of the same unchanged file.
  std::shared_ptr<const IniFile> ini_;
};

}  // namespace corvan
