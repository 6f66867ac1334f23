#include "base/ExePath.h"

namespace corvan {
namespace {

std::filesystem::path& Override() {
  static std::filesystem::path folder;
  return folder;
}

}  // namespace

std::filesystem::path ExeFolder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::filesystem::current_path();
  return exe.parent_path();
}

std::filesystem::path ServiceFolder() { return Override().empty() ? ExeFolder() : Override(); }

void SetServiceFolder(const std::filesystem::path& folder) { Override() = folder; }

}  // namespace corvan
