#include "base/ExePath.h"

namespace corvan {

std::filesystem::path ExeFolder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::filesystem::current_path();
  return exe.parent_path();
}

}  // namespace corvan
