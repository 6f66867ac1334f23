#include "base/ExePath.h"

namespace corvan {
namespace {

std::filesystem::path& Override() {
  static std::filesystem::path folder;
  return folder;
}

}  // namespace

// Read once: the executable does not move while it runs, and every request
// asks (its settings files are found beside it).
std::filesystem::path ExeFolder() {
  static const std::filesystem::path folder = [] {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::filesystem::current_path();
    return exe.parent_path();
  }();
  return folder;
}

std::filesystem::path ServiceFolder() { return Override().empty() ? ExeFolder() : Override(); }

void SetServiceFolder(const std::filesystem::path& folder) { Override() = folder; }

}  // namespace corvan
