#pragma once
#include <filesystem>

namespace corvan {

// Folder of the running executable (from /proc/self/exe). Never the working
// directory.
std::filesystem::path ExeFolder();

// The folder where the service keeps "ParametriCorvanTerm.ini" and its logs:
// the executable's folder, unless a test has pointed it elsewhere.
std::filesystem::path ServiceFolder();

// Points ServiceFolder() at `folder` (empty: back to the executable's folder).
// For tests, which run from a shared build folder; not thread-safe against
// concurrent ServiceFolder() calls, so call it before any request runs.
void SetServiceFolder(const std::filesystem::path& folder);

}  // namespace corvan
