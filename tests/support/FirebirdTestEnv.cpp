#include "support/FirebirdTestEnv.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvan::test {

namespace fs = std::filesystem;

namespace {

constexpr const char* kConf =
    "# Embedded engine for the tests: SuperClassic lets several processes\n"
    "# open the same database file.\n"
    "ServerMode = SuperClassic\n"
    "UdfAccess = None\n";

fs::path FindInstall() {
  std::vector<fs::path> candidates;
  if (const char* own = std::getenv("CORVAN_FIREBIRD_INSTALL")) candidates.emplace_back(own);
  candidates.emplace_back("/usr/lib/x86_64-linux-gnu/firebird/3.0");
  candidates.emplace_back("/usr/lib/aarch64-linux-gnu/firebird/3.0");
  candidates.emplace_back("/usr/lib/firebird/3.0");
  candidates.emplace_back("/opt/firebird");
  for (const fs::path& c : candidates) {
    std::error_code ec;
    if (fs::exists(c / "plugins" / "libEngine12.so", ec)) return c;
  }
  throw std::runtime_error(
      "Embedded Firebird engine (plugins/libEngine12.so) not found; install firebird3.0-server-core "
      "or set CORVAN_FIREBIRD_INSTALL");
}

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes the configuration beside and renames it into place, so a concurrent
// test process reads either the old file or the new one.
void WriteConf(const fs::path& folder) {
  fs::path staging = folder / ("firebird.conf.staging." + std::to_string(::getpid()));
  std::ofstream(staging) << kConf;
  fs::rename(staging, folder / "firebird.conf");
}

void BuildRoot(const fs::path& install, const fs::path& root) {
  if (fs::exists(root / "firebird.conf")) {
    // A root left by an earlier version of this code gets today's settings.
    if (ReadFile(root / "firebird.conf") != kConf) WriteConf(root);
    return;
  }
  // Built aside and renamed into place, so a concurrent test process sees either
  // no root or a whole one.
  fs::path staging = root;
  staging += ".staging." + std::to_string(::getpid());
  fs::remove_all(staging);
  fs::create_directories(staging / "lock");
  for (const fs::directory_entry& entry : fs::directory_iterator(install)) {
    std::string name = entry.path().filename().string();
    if (name == "firebird.conf" || name == "intl") continue;
    fs::create_symlink(entry.path(), staging / name);
  }
  // Following links, so intl/fbintl.conf becomes a file of its own.
  fs::copy(install / "intl", staging / "intl", fs::copy_options::recursive);
  WriteConf(staging);
  std::error_code ec;
  fs::rename(staging, root, ec);
  if (ec) {
    fs::remove_all(staging);
    if (!fs::exists(root / "firebird.conf")) throw std::runtime_error("Cannot prepare " + root.string());
  }
}

fs::path& RootPath() {
  static fs::path root;
  return root;
}

}  // namespace

void FirebirdTestEnv::Use() {
  static std::once_flag once;
  std::call_once(once, [] {
    fs::path root = fs::path(CORVAN_BINARY_DIR) / "firebird-test-root";
    BuildRoot(FindInstall(), root);
    ::setenv("FIREBIRD", root.c_str(), 1);
    ::setenv("FIREBIRD_LOCK", (root / "lock").c_str(), 1);
    RootPath() = root;
  });
}

const fs::path& FirebirdTestEnv::Root() { return RootPath(); }

}  // namespace corvan::test
