#pragma once
#include <filesystem>

namespace corvan {

// Folder of the running executable (from /proc/self/exe), where the service keeps
// its settings file and its logs. Never the working directory.
std::filesystem::path ExeFolder();

}  // namespace corvan
