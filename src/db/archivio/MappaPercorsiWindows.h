#pragma once
// Folders that the management system names by Windows paths ("C:\Velto\bin",
// "\\server\share\bin"; the user's "Directory bin", for one) name nothing on
// this host. The settings file says where each of those shares is mounted
// here: section "PERCORSI" of "ParametriCorvanTerm.ini", one line per share,
// the Windows prefix as key and the local folder as value:
//
//   [PERCORSI]
//   C:\Velto=/srv/velto
//   \\SERVERDB\Gestionale=/mnt/gestionale
//
// Pure functions: the caller reads the file (afresh per request, like every
// other setting) and hands the table over.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/IniFile.h"

namespace corvan {

inline constexpr const char* kSezionePercorsi = "PERCORSI";

struct PrefissoPercorso {
  std::string windows;  // "C:\Velto", "\\server\share"
  std::string locale;   // the folder where it is mounted, "/srv/velto"
};
using TabellaPercorsi = std::vector<PrefissoPercorso>;

// The lines of section "PERCORSI" of `ini` (section and key names without
// regard to letter case, a key repeated in another case keeping its first
// value), in file order. Lines with an empty prefix or an empty folder are
// left out: mapping through them would turn a share into the root folder.
TabellaPercorsi LeggiPercorsiWindows(const IniFile& ini);

// `percorso` with the longest prefix of `tabella` that it starts with
// replaced by that prefix's local folder, and "\" turned into "/" in the rest.
// A prefix matches without regard to letter case, "\" and "/" counting as the
// same delimiter, and only where it ends at a delimiter of the path: "C:\Velto"
// maps "C:\Velto" and "C:\Velto\bin" but not "C:\VeltoX\bin". A path that no
// prefix maps comes back as it stands.
//
// nullopt when the path, or what it maps to, has a ".." segment anywhere
// (between delimiters "\" or "/", or at an end): "C:\Velto\..\altro" would
// name a folder beside the mounted one, and no path is cut back to keep it
// inside. Names that merely hold dots ("...", "a..b", "..x") are names.
std::optional<std::string> MappaPercorsiWindows(std::string_view percorso, const TabellaPercorsi& tabella);

}  // namespace corvan
