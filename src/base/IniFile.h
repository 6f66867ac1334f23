#pragma once
// An INI document in memory, read and written the way the management system's
// own tools treat these files: section and key names compare without regard to
// letter case, lines may end in LF, CR or CR LF, sections keep the order of their
// first appearance, and a key repeated within a section keeps its first value.
//
// Not thread-safe; every user builds its own instance (files are read afresh by
// each request).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvan {

class IniFile {
 public:
  IniFile() = default;

  // Parses INI text. Lines that are neither "[section]" nor "key=value" nor
  // comments (";" or "#") are skipped; keys before the first section are ignored.
  static IniFile FromText(std::string_view text);

  // Reads a file; a missing or unreadable file gives an empty document.
  static IniFile FromFile(const std::filesystem::path& file);

  // The value of a key, or nullopt when the section or key is missing.
  std::optional<std::string> Get(std::string_view section, std::string_view key) const;
  // The value of a key, or `fallback` when missing.
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view fallback = {}) const;
  // The value as a whole decimal integer, or `fallback` when missing or not one.
  long long ReadInteger(std::string_view section, std::string_view key, long long fallback) const;

  // Sets a key, adding the section and the key at the end when missing.
  void Set(std::string_view section, std::string_view key, std::string_view value);

  std::vector<std::string> Sections() const;
  std::vector<std::string> Keys(std::string_view section) const;
  bool HasSection(std::string_view section) const;

  // `text` with one key set and everything else kept as it stands (comments,
  // lines before the first section, repeated keys, line ends): the line that
  // a reader takes the value from is changed in place; a missing key is added
  // at the end of the section's first block, a missing section at the end.
  static std::string ImpostaNelTesto(std::string_view text, std::string_view section, std::string_view key,
                                     std::string_view value);

  // INI text with CR LF line ends, sections and keys in order.
  std::string ToText() const;
  // Writes ToText() to `file`, replacing it; throws std::runtime_error on failure.
  void Save(const std::filesystem::path& file) const;

 private:
  struct Entry {
    std::string key;
    std::string value;
  };
  struct Section {
    std::string name;
    std::vector<Entry> entries;
  };
  const Section* FindSection(std::string_view name) const;
  Section* FindSection(std::string_view name);

  std::vector<Section> sections_;
};

}  // namespace corvan
