// scripts/install.sh and the systemd unit it installs.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/ServiceProcess.h"

namespace corvan {
namespace {

namespace fs = std::filesystem;

// Runs the real install script through a shell against a fresh folder under /tmp, then checks the
// files, permission bits, unit text and exit code it leaves. The tests go through Install, which
// passes the build folder, service user and unit folder as environment variables and the prefix as
// the single argument. The result comes back as an Esito, whose code stays -1 when the command
// could not be started. Tests that look at installed files first assert that the install ended
// with 0, because their later reads depend on it.
struct Esito {
  int code = -1;
  std::string output;
};

// Runs a shell command line, standard error joined to the output.
Esito Shell(const std::string& command) {
  Esito e;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return e;
  char buf[4096];
  // The output is read to its end before pclose, which closes the pipe: a command still writing
  // could otherwise be ended by SIGPIPE and report a wrong status.
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) e.output.append(buf, n);
  int status = pclose(p);
  // pclose returns a wait status, not an exit code, so an exit with 2 has to be unpacked before it
  // compares equal to 2.
  e.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return e;
}

std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The zeroed stat makes a missing file report 0, which matches none of the expected modes; the
// mask drops the file type bits, so 0100600 becomes 0600.
int Mode(const fs::path& file) {
  struct stat st {};
  stat(file.c_str(), &st);
  return st.st_mode & 0777;
}

std::string CurrentUser() {
  Esito e = Shell("id -un");
  while (!e.output.empty() && e.output.back() == '\n') e.output.pop_back();
  return e.output;
}

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the pattern must be a writable array.
    char pattern[] = "/tmp/corvan-install-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    // Neither folder is created here: the script has to do it, and the refused-prefix test relies
    // on units_ being absent.
    prefix_ = root_ / "srv" / "corvan";
    units_ = root_ / "units";
  }
  void TearDown() override {
    // With the error code overload a failed cleanup does not throw out of TearDown.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // The service's own user stays untouched: the test installs for the user
  // that runs it.
  Esito Install(const std::string& prefix) {
    // The single quotes keep a prefix with a blank as one argument and pass an empty prefix as an
    // empty argument instead of none.
    return Shell("BUILD_DIR='" CORVAN_BINARY_DIR "' SERVICE_USER='" + CurrentUser() + "' UNIT_DIR='" +
                 units_.string() + "' '" CORVAN_SOURCE_DIR "/scripts/install.sh' '" + prefix + "'");
  }

  fs::path root_, prefix_, units_;
};

TEST_F(InstallTest, InstallsBesideTheExecutableAndTheUnitAgreesWithIt) {
  Esito e = Install(prefix_.string());
  ASSERT_EQ(e.code, 0) << e.output;

  for (const char* exe : {"corvantermsrv", "corvan-ricalcola", "corvan-premov"}) {
    EXPECT_EQ(Mode(prefix_ / exe), 0755) << exe;
    EXPECT_EQ(Read(prefix_ / exe), Read(fs::path(CORVAN_BINARY_DIR) / exe)) << exe;
  }
  EXPECT_EQ(Mode(prefix_ / "ParametriCorvanTerm.ini"), 0600) << "readable by the service user alone";
  EXPECT_EQ(Read(prefix_ / "ParametriCorvanTerm.ini"), Read(CORVAN_SOURCE_DIR "/packaging/ParametriCorvanTerm.ini"));
  EXPECT_TRUE(fs::is_directory(prefix_ / "logs"));
  EXPECT_EQ(Read(prefix_ / "docs" / "api.yaml"), Read(CORVAN_SOURCE_DIR "/docs/api.yaml"));

  const std::string unit = Read(units_ / "corvantermsrv.service");
  const std::string p = prefix_.string();
  // The line breaks on both sides make each search match a whole line, so a longer path or user
  // name that merely starts the same way does not pass.
  EXPECT_NE(unit.find("\nExecStart=" + p + "/corvantermsrv --servizio\n"), std::string::npos) << unit;
  EXPECT_NE(unit.find("\nWorkingDirectory=" + p + "\n"), std::string::npos) << unit;
  EXPECT_NE(unit.find("\nReadWritePaths=" + p + "/logs\n"), std::string::npos) << unit;
  EXPECT_NE(unit.find("\nUser=" + CurrentUser() + "\n"), std::string::npos) << unit;
  EXPECT_EQ(unit.find("/opt/corvantermsrv"), std::string::npos) << "every path follows the prefix";
  for (const char* line : {"\nRestart=on-failure\n", "\nNoNewPrivileges=yes\n", "\nProtectSystem=strict\n",
                           "\nPrivateTmp=yes\n", "\nMemoryMax=2G\n", "\nTasksMax=4608\n",
                           "\nRestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX\n",
                           "\nSystemCallFilter=@system-service\n", "\nCapabilityBoundingSet=\n", "\nUMask=0077\n",
                           "\nProtectProc=invisible\n"})
    EXPECT_NE(unit.find(line), std::string::npos) << line;
}

// The installed executable in the mode the unit starts it in: it finds the
// settings beside it and writes its log into the folder the unit lets it write.
TEST_F(InstallTest, InstalledServiceReadsItsSettingsAndWritesItsLogWhereTheUnitSays) {
  ASSERT_EQ(Install(prefix_.string()).code, 0);
  const std::string port = std::to_string(test::ServiceProcess::FreePort());
  // Truncating keeps the installed file's mode, and the temporary stream is closed at the end of
  // this statement, before the service starts.
  std::ofstream(prefix_ / "ParametriCorvanTerm.ini", std::ios::trunc) << "[CONFIG]\r\nPorta=" << port << "\r\n";
  // After 2 seconds timeout sends SIGTERM; --preserve-status hands back the service's own exit
  // code instead of 124, so 0 means it stopped cleanly.
  Esito e = Shell("timeout --preserve-status -s TERM 2 '" + (prefix_ / "corvantermsrv").string() + "' --servizio </dev/null");
  EXPECT_EQ(e.code, 0) << e.output;
  EXPECT_NE(e.output.find("Starting HTTP Server on port " + port + "\n"), std::string::npos) << e.output;
  EXPECT_NE(Read(prefix_ / "logs" / "corvantermsrv.log").find("Server started on port " + port), std::string::npos);
}

TEST_F(InstallTest, InstallingAgainKeepsTheSettingsOfTheSite) {
  ASSERT_EQ(Install(prefix_.string()).code, 0);
  std::ofstream(prefix_ / "ParametriCorvanTerm.ini", std::ios::trunc) << "[CONFIG]\r\nPorta=9000\r\n";
  Esito e = Install(prefix_.string());
  ASSERT_EQ(e.code, 0) << e.output;
  EXPECT_EQ(Read(prefix_ / "ParametriCorvanTerm.ini"), "[CONFIG]\r\nPorta=9000\r\n");
  EXPECT_EQ(Mode(prefix_ / "ParametriCorvanTerm.ini"), 0600) << "a kept file is made private too";
  EXPECT_EQ(Read(prefix_ / "ParametriCorvanTerm.ini.esempio"),
            Read(CORVAN_SOURCE_DIR "/packaging/ParametriCorvanTerm.ini"));
}

struct PrefixCase {
  const char* name;
  const char* prefix;
};
void PrintTo(const PrefixCase& c, std::ostream* os) { *os << c.name; }

class InstallPrefixTest : public InstallTest, public ::testing::WithParamInterface<PrefixCase> {};

// The prefix goes into the unit's lines: one that would need quoting there, or
// that is not absolute, is refused before anything is written.
TEST_P(InstallPrefixTest, RefusedWithExitCodeTwo) {
  // The unit folder is passed to the script here as well, so its absence below shows that the
  // refusal came first.
  Esito e = Install(GetParam().prefix);
  EXPECT_EQ(e.code, 2) << e.output;
  EXPECT_FALSE(fs::exists(units_));
}

// In a unit file a blank separates arguments and a percent sign starts a specifier, so neither can
// stand unquoted in a path.
INSTANTIATE_TEST_SUITE_P(Cases, InstallPrefixTest,
                         ::testing::Values(PrefixCase{"relative", "opt/corvantermsrv"},
                                           PrefixCase{"blank", "/tmp/corvan install"},
                                           PrefixCase{"percent", "/tmp/corvan%h"},
                                           PrefixCase{"parent", "/tmp/../etc"},
                                           PrefixCase{"empty", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InstallTest, InstalledUnitPassesSystemdVerify) {
  if (Shell("command -v systemd-analyze").code != 0) GTEST_SKIP() << "systemd-analyze is not installed";
  ASSERT_EQ(Install(prefix_.string()).code, 0);
  Esito e = Shell("systemd-analyze verify '" + (units_ / "corvantermsrv.service").string() + "'");
  EXPECT_EQ(e.code, 0) << e.output;
  // verify reports settings it ignores without failing: none may concern the unit.
  EXPECT_EQ(e.output.find("corvantermsrv"), std::string::npos) << e.output;
}

}  // namespace
}  // namespace corvan
