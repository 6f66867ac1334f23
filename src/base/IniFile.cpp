#include "base/IniFile.h"

#include "base/CaseInsensitive.h"
#include "base/Text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <stdexcept>

namespace corvan {

IniFile IniFile::FromText(std::string_view text) {
  IniFile ini;
  Section* current = nullptr;
  size_t pos = 0;
  // The loop also runs once with pos at the end of the text; that yields an empty line, and pos
  // then moves past the size and ends it.
  while (pos <= text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = Trim(text.substr(pos, end - pos));
    // CR LF is one line end; a lone CR or LF is one too.
    pos = end + 1;
    if (end < text.size() && text[end] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;

    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      size_t close = line.find(']');
      // A header without "]" leaves the current section in force, so the keys after it still go to
      // the section before.
      if (close == std::string_view::npos) continue;
      std::string_view name = Trim(line.substr(1, close - 1));
      // A repeated header reopens the first section of that name, so keys from separate blocks end
      // up together.
      current = ini.FindSection(name);
      if (current == nullptr) {
        ini.sections_.push_back(Section{std::string(name), {}});
        // Taken again after the push_back, which may move the vector's elements.
        current = &ini.sections_.back();
      }
      continue;
    }
    // Only the first "=" splits the line: "k=a=b" gives key "k" and value "a=b".
    size_t eq = line.find('=');
    if (current == nullptr || eq == std::string_view::npos) continue;
    std::string_view key = Trim(line.substr(0, eq));
    std::string_view value = Trim(line.substr(eq + 1));
    bool seen = false;
    // An empty value counts as seen too: "A=" followed by "a=5" keeps the empty value.
    for (const Entry& e : current->entries) seen = seen || EqualsNoCase(e.key, key);
    if (!seen && !key.empty()) current->entries.push_back(Entry{std::string(key), std::string(value)});
  }
  return ini;
}

std::string IniFile::ImpostaNelTesto(std::string_view text, std::string_view section, std::string_view key,
                                     std::string_view value) {
  struct Riga {
    std::size_t inizio, fine;  // the line without its end
  };
  std::vector<Riga> righe;
  // Records offsets rather than copies, so that the text around the changed line can be carried
  // over byte for byte.
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    righe.push_back({pos, end});
    pos = end + 1;
    if (end < text.size() && text[end] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
  }
  // Added lines use LF only when the text has LF and no CR LF; empty text and text with lone CRs
  // get CR LF.
  const std::string fineRiga = text.find("\r\n") != std::string_view::npos || text.find('\n') == std::string_view::npos
                                   ? "\r\n"
                                   : "\n";
  const std::string nuova = std::string(key) + "=" + std::string(value);

  bool nellaSezione = false;
  std::optional<std::size_t> fineBlocco;  // end of the last line of the section's first block
  bool bloccoChiuso = false;
  for (const Riga& r : righe) {
    std::string_view line = Trim(text.substr(r.inizio, r.fine - r.inizio));
    if (!line.empty() && line.front() == '[') {
      const std::size_t close = line.find(']');
      if (close != std::string_view::npos) {
        // Any later header closes the first block, even one that repeats the section's name. The
        // insertion point is then fixed, but the search for the key goes on through later blocks,
        // since FromText merges them.
        if (nellaSezione) bloccoChiuso = true;
        nellaSezione = EqualsNoCase(Trim(line.substr(1, close - 1)), section);
        // The header itself is the insertion point for a section with nothing below it.
        if (nellaSezione && !fineBlocco) fineBlocco = r.fine;
        continue;
      }
    }
    if (!nellaSezione) continue;
    // Blank lines do not move the insertion point, so a new key lands before the gap that
    // separates the next section: adding y=2 to "[A]", "x=1", "", "[B]" puts it right after "x=1".
    if (!bloccoChiuso && !line.empty()) fineBlocco = r.fine;
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    const std::size_t eq = line.find('=');
    // The first match wins, as in FromText. The whole line is replaced, including its indentation
    // and the old spelling of the key.
    if (eq != std::string_view::npos && EqualsNoCase(Trim(line.substr(0, eq)), key))
      return std::string(text.substr(0, r.inizio)) + nuova + std::string(text.substr(r.fine));
  }
  // The new line goes in ahead of the old line end, so a text that ended without one still does.
  if (fineBlocco)
    return std::string(text.substr(0, *fineBlocco)) + fineRiga + nuova + std::string(text.substr(*fineBlocco));
  std::string out(text);
  // Without this the new header would be glued to an unfinished last line and not be read as a
  // header.
  if (!out.empty() && out.back() != '\n' && out.back() != '\r') out += fineRiga;
  return out + "[" + std::string(section) + "]" + fineRiga + nuova + fineRiga;
}

IniFile IniFile::FromFile(const std::filesystem::path& file) {
  // The system's own calls: the service's settings file is read for every
  // request, and a stream's setting up (its locale, its buffers) cost many
  // times the reading.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return IniFile();
  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  ::close(fd);
  return FromText(text);
}

const IniFile::Section* IniFile::FindSection(std::string_view name) const {
  for (const Section& s : sections_)
    if (EqualsNoCase(s.name, name)) return &s;
  return nullptr;
}

IniFile::Section* IniFile::FindSection(std::string_view name) {
  for (Section& s : sections_)
    if (EqualsNoCase(s.name, name)) return &s;
  return nullptr;
}

std::optional<std::string> IniFile::Get(std::string_view section, std::string_view key) const {
  if (const Section* s = FindSection(section))
    for (const Entry& e : s->entries)
      if (EqualsNoCase(e.key, key)) return e.value;
  return std::nullopt;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view fallback) const {
  auto v = Get(section, key);
  return v ? *v : std::string(fallback);
}

long long IniFile::ReadInteger(std::string_view section, std::string_view key,
                               long long fallback) const {
  auto v = Get(section, key);
  // An empty value counts as missing here, whereas ReadString returns it as it is.
  if (!v || v->empty()) return fallback;
  const std::optional<std::int64_t> n = ParseInteger(*v);
  return n ? *n : fallback;
}

void IniFile::Set(std::string_view section, std::string_view key, std::string_view value) {
  Section* s = FindSection(section);
  if (s == nullptr) {
    sections_.push_back(Section{std::string(section), {}});
    s = &sections_.back();
  }
  for (Entry& e : s->entries)
    if (EqualsNoCase(e.key, key)) {
      e.value = value;
      return;
    }
  s->entries.push_back(Entry{std::string(key), std::string(value)});
}

std::vector<std::string> IniFile::Sections() const {
  std::vector<std::string> names;
  for (const Section& s : sections_) names.push_back(s.name);
  return names;
}

std::vector<std::string> IniFile::Keys(std::string_view section) const {
  std::vector<std::string> keys;
  if (const Section* s = FindSection(section))
    for (const Entry& e : s->entries) keys.push_back(e.key);
  return keys;
}

bool IniFile::HasSection(std::string_view section) const { return FindSection(section) != nullptr; }

std::string IniFile::ToText() const {
  std::string out;
  for (const Section& s : sections_) {
    out += "[" + s.name + "]\r\n";
    for (const Entry& e : s.entries) out += e.key + "=" + e.value + "\r\n";
    out += "\r\n";
  }
  return out;
}

void IniFile::Save(const std::filesystem::path& file) const {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << ToText();
  // Closing flushes the buffered text, so a write that fails only at that point still shows in the
  // check below.
  out.close();
  if (!out) throw std::runtime_error("Cannot write " + file.string());
}

}  // namespace corvan
