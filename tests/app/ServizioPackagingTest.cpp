// scripts/install.sh and the systemd unit it installs.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>

namespace corvan {
namespace {

namespace fs = std::filesystem;

// A code of -1 means there is no exit status: the command could not be started, or a signal ended
// it.
struct Esito {
  int code = -1;
  std::string output;
};

// Runs a shell command line, standard error joined to the output.
Esito Shell(const std::string& command) {
  Esito e;
  // The redirection is added at the end of the text, so in a line of several commands it covers
  // the last one only.
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return e;
  char buf[4096];
  // Reads to the end of the output before pclose(), so a command that prints a lot neither blocks
  // on a full pipe nor loses its reader. Appending by length keeps zero bytes too.
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) e.output.append(buf, n);
  int status = pclose(p);
  e.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return e;
}

// A file that cannot be opened gives an empty string, not an error.
std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The nine permission bits, links followed. `st` starts zeroed, so a missing file gives 0 and
// fails a comparison with 0755 or 0640.
int Mode(const fs::path& file) {
  struct stat st {};
  stat(file.c_str(), &st);
  return st.st_mode & 0777;
}

// The line break that id prints is removed because the name goes into a quoted shell word and is
// compared inside a line of the unit.
std::string CurrentUser() {
  Esito e = Shell("id -un");
  while (!e.output.empty() && e.output.back() == '\n') e.output.pop_back();
  return e.output;
}

// Each test gets a scratch root of its own. The prefix and the unit folder are only named here,
// not created, so a test can tell from their absence that the installer wrote nothing.
class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp() writes the chosen name over the X's, so this must be a writable array, and root_
    // is taken from it only after the call.
    char pattern[] = "/tmp/corvan-install-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    // Two levels below the root, so that a test can plant something at "srv", above the target, as
    // well as at the target.
    prefix_ = root_ / "srv" / "corvan";
    units_ = root_ / "units";
  }
  void TearDown() override {
    std::error_code ec;
    // The error code overload does not throw for a file system error during cleanup. Links are
    // removed as links, so what a planted one points to is not emptied through it.
    fs::remove_all(root_, ec);
  }

  // The service's own user stays untouched: the test installs for the user
  // that runs it.
  Esito Install(const std::string& prefix, const std::string& user = CurrentUser()) {
    // The settings go in as environment variables of this one command. Single quotes keep a prefix
    // with a blank in one argument; a value holding a single quote itself would end the quoting.
    return Shell("BUILD_DIR='" CORVAN_BINARY_DIR "' SERVICE_USER='" + user + "' UNIT_DIR='" + units_.string() +
                 "' '" CORVAN_SOURCE_DIR "/scripts/install.sh' '" + prefix + "'");
  }

  fs::path root_, prefix_, units_;
};

TEST_F(InstallTest, InstallsBesideTheExecutableAndTheUnitAgreesWithIt) {
  Esito e = Install(prefix_.string());
  ASSERT_EQ(e.code, 0) << e.output;

  for (const char* exe : {"corvantermsrv", "corvan-ricalcola", "corvan-premov"}) {
    EXPECT_EQ(Mode(prefix_ / exe), 0755) << exe;
    // Compared byte by byte with the build's file, so a step that changes the executable on the
    // way, such as stripping it, would fail here.
    EXPECT_EQ(Read(prefix_ / exe), Read(fs::path(CORVAN_BINARY_DIR) / exe)) << exe;
  }
  EXPECT_EQ(Mode(prefix_ / "ParametriCorvanTerm.ini"), 0640) << "readable by the service's group, written by root";
  EXPECT_EQ(Read(prefix_ / "ParametriCorvanTerm.ini"), Read(CORVAN_SOURCE_DIR "/packaging/ParametriCorvanTerm.ini"));
  EXPECT_TRUE(fs::is_directory(prefix_ / "logs"));
  EXPECT_EQ(Read(prefix_ / "docs" / "api.yaml"), Read(CORVAN_SOURCE_DIR "/docs/api.yaml"));

  const std::string unit = Read(units_ / "corvantermsrv.service");
  const std::string p = prefix_.string();
  // The line breaks on both sides demand the whole line: an extra option after --servizio, or a
  // longer path before it, would not match.
  EXPECT_NE(unit.find("\nExecStart=" + p + "/corvantermsrv --servizio\n"), std::string::npos) << unit;
  EXPECT_NE(unit.find("\nWorkingDirectory=" + p + "\n"), std::string::npos) << unit;
  EXPECT_NE(unit.find("\nReadWritePaths=" + p + "/logs\n"), std::string::npos) << unit;
  EXPECT_NE(unit.find("\nUser=" + CurrentUser() + "\n"), std::string::npos) << unit;
  EXPECT_EQ(unit.find("/opt/corvantermsrv"), std::string::npos) << "every path follows the prefix";
  // These limits and restrictions must stand in the unit exactly as written; changing one there
  // means changing it here.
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
  // Any free port: the default (8080) in the line would mean the settings were not read.
  std::ofstream(prefix_ / "ParametriCorvanTerm.ini", std::ios::trunc) << "[CONFIG]\r\nPorta=0\r\n";
  // After two seconds timeout sends SIGTERM, and --preserve-status returns the service's own
  // status instead of 124, so 0 means it ended properly on the signal. Standard input is
  // /dev/null: in this mode no console is needed.
  Esito e = Shell("timeout --preserve-status -s TERM 2 '" + (prefix_ / "corvantermsrv").string() + "' --servizio </dev/null");
  EXPECT_EQ(e.code, 0) << e.output;
  const std::string riga = "Starting HTTP Server on port ";
  const auto at = e.output.find(riga);
  ASSERT_NE(at, std::string::npos) << e.output;
  const auto fine = e.output.find('\n', at);
  ASSERT_NE(fine, std::string::npos) << e.output;
  // Cuts out the number between the fixed text and the line break. For "Starting HTTP Server on
  // port 41234" the text is 29 characters long, so the 5 characters from at + 29 are taken.
  const std::string port = e.output.substr(at + riga.size(), fine - at - riga.size());
  ASSERT_FALSE(port.empty()) << e.output;
  EXPECT_EQ(port.find_first_not_of("0123456789"), std::string::npos) << e.output;
  // A 0 would mean that the banner repeats the setting instead of the port really taken.
  EXPECT_NE(port, "0") << e.output;
  EXPECT_NE(port, "8080") << e.output;
  EXPECT_NE(Read(prefix_ / "logs" / "corvantermsrv.log").find("Server started on port " + port), std::string::npos);
}

TEST_F(InstallTest, InstallingAgainKeepsTheSettingsOfTheSite) {
  ASSERT_EQ(Install(prefix_.string()).code, 0);
  // Plays the part of a site that has changed its settings. Truncating an existing file keeps its
  // owner and mode.
  std::ofstream(prefix_ / "ParametriCorvanTerm.ini", std::ios::trunc) << "[CONFIG]\r\nPorta=9000\r\n";
  Esito e = Install(prefix_.string());
  ASSERT_EQ(e.code, 0) << e.output;
  EXPECT_EQ(Read(prefix_ / "ParametriCorvanTerm.ini"), "[CONFIG]\r\nPorta=9000\r\n");
  EXPECT_EQ(Mode(prefix_ / "ParametriCorvanTerm.ini"), 0640) << "a kept file gets the same mode";
  // The settings as shipped arrive under this second name, where the site can compare them with
  // its own.
  EXPECT_EQ(Read(prefix_ / "ParametriCorvanTerm.ini.esempio"),
            Read(CORVAN_SOURCE_DIR "/packaging/ParametriCorvanTerm.ini"));
}

struct PrefixCase {
  const char* name;
  const char* prefix;
};
void PrintTo(const PrefixCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds the parameter to the existing fixture, so these cases share Install()
// and the scratch folders.
class InstallPrefixTest : public InstallTest, public ::testing::WithParamInterface<PrefixCase> {};

// The prefix goes into the unit's lines: one that would need quoting there, or
// that is not absolute, is refused before anything is written.
TEST_P(InstallPrefixTest, RefusedWithExitCodeTwo) {
  Esito e = Install(GetParam().prefix);
  // Status 2 refuses the argument itself; a target folder that is refused for its state gives 1,
  // as InstallPiantatoTest expects.
  EXPECT_EQ(e.code, 2) << e.output;
  EXPECT_FALSE(fs::exists(units_));
}

// A blank would split a path in the unit's lines, and systemd expands "%h" there as a specifier,
// so neither prefix would be taken literally.
INSTANTIATE_TEST_SUITE_P(Cases, InstallPrefixTest,
                         ::testing::Values(PrefixCase{"relative", "opt/corvantermsrv"},
                                           PrefixCase{"blank", "/tmp/corvan install"},
                                           PrefixCase{"percent", "/tmp/corvan%h"},
                                           PrefixCase{"parent", "/tmp/../etc"},
                                           PrefixCase{"empty", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// Owner, group and mode of an entry itself (a link is not followed).
struct Proprieta {
  uid_t uid = 0;
  gid_t gid = 0;
  int mode = 0;
  // Needed by the comparison of whole Albero() maps as well as of single entries.
  bool operator==(const Proprieta&) const = default;
};
// Used by the failure messages, for example "0:0 755". The stream is set back to decimal, or later
// numbers on it would come out in octal.
std::ostream& operator<<(std::ostream& os, const Proprieta& p) {
  return os << p.uid << ":" << p.gid << " " << std::oct << p.mode << std::dec;
}
// Unlike Mode(), it keeps the set-user-id, set-group-id and sticky bits as well. A missing entry
// gives all zeros.
Proprieta Di(const fs::path& entry) {
  struct stat st {};
  lstat(entry.c_str(), &st);
  return {st.st_uid, st.st_gid, static_cast<int>(st.st_mode & 07777)};
}

// Every entry below `folder` with its owner and mode, links not followed.
std::map<std::string, Proprieta> Albero(const fs::path& folder) {
  // Keyed by path, so two snapshots compare equal whatever order the folder is read in, and an
  // added or removed entry shows as a difference. File contents are not part of it.
  std::map<std::string, Proprieta> albero;
  std::error_code ec;
  // symlink_status() looks at the link itself, so a link whose target is missing still counts as
  // an entry.
  if (!fs::exists(fs::symlink_status(folder, ec))) return albero;
  albero[folder.string()] = Di(folder);
  // The iterator would open the target of a link given as its starting point, so such a link is
  // recorded and not walked. Links met further down are not entered by default.
  if (fs::is_symlink(folder)) return albero;
  for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator(); ++it)
    albero[it->path().string()] = Di(it->path());
  return albero;
}

// A system user made for one test and removed after it: the service user
// whose owners the installer sets, or the less privileged owner of a folder.
class UtenteDiProva {
 public:
  // The process id in the name keeps test processes running at the same time from using the same
  // user.
  UtenteDiProva() : nome_("corvanprova" + std::to_string(getpid())) {
    // Creating a user needs root. --user-group also makes a group of the same name, which Gid()
    // and the unit's Group line rely on. Success is remembered so that the destructor deletes only
    // a user made here.
    creato_ = Shell("useradd --system --user-group --no-create-home --shell /usr/sbin/nologin " + nome_).code == 0;
  }
  ~UtenteDiProva() {
    if (creato_) Shell("userdel " + nome_);
  }
  bool Creato() const { return creato_; }
  const std::string& Nome() const { return nome_; }
  // stoul() stops at the line break after the number, but throws when id prints no number, so
  // callers check Creato() first.
  uid_t Uid() const { return static_cast<uid_t>(std::stoul(Shell("id -u " + nome_).output)); }
  gid_t Gid() const { return static_cast<gid_t>(std::stoul(Shell("id -g " + nome_).output)); }

 private:
  std::string nome_;
  bool creato_ = false;
};

// `pianta` is a plain function pointer, so the lambdas in the table cannot capture anything and
// get all they need as arguments.
struct PiantatoCase {
  const char* name;
  bool soloRoot;  // a folder given to a less privileged user: only root can do that
  // Plants what the installer must not trust; `vittima` is a file and
  // `cartellaVittima` a folder of root's outside the install folder.
  void (*pianta)(const fs::path& prefix, const fs::path& vittima, const fs::path& cartellaVittima, uid_t utente);
};
void PrintTo(const PiantatoCase& c, std::ostream* os) { *os << c.name; }

class InstallPiantatoTest : public InstallTest, public ::testing::WithParamInterface<PiantatoCase> {};

// A folder a less privileged user could write into: whatever was planted
// there, the installer refuses before anything is written, and nothing
// outside the folder changes owner or mode.
TEST_P(InstallPiantatoTest, RefusedAndNothingChanged) {
  const PiantatoCase& c = GetParam();
  const bool root = getuid() == 0;
  if (c.soloRoot && !root) GTEST_SKIP() << "needs root to give a folder to another user";
  // Filled only when running as root; otherwise the install is for the current user. It lives
  // until the end of the test body, so the user exists for the whole install.
  std::optional<UtenteDiProva> utente;
  if (root) {
    utente.emplace();
    ASSERT_TRUE(utente->Creato());
  }
  const fs::path vittima = root_ / "vittima.conf";
  const fs::path cartellaVittima = root_ / "cartella-vittima";
  std::ofstream(vittima) << "segreto\n";
  // Set explicitly so that the modes do not depend on the umask of whoever runs the test.
  fs::permissions(vittima, fs::perms(0644));
  fs::create_directories(cartellaVittima);
  fs::permissions(cartellaVittima, fs::perms(0755));
  c.pianta(prefix_, vittima, cartellaVittima, utente ? utente->Uid() : getuid());

  // Taken after the planting, so the planted entry is part of the expected state, and both victims
  // lie below root_ and are covered too.
  const auto prima = Albero(root_);
  Esito e = Install(prefix_.string(), utente ? utente->Nome() : CurrentUser());
  EXPECT_EQ(e.code, 1) << e.output;
  EXPECT_NE(e.output.find("refused: "), std::string::npos) << e.output;
  EXPECT_EQ(Albero(root_), prima) << e.output;
  // The snapshot holds only owners and modes, so a write through the planted link is looked for
  // separately.
  EXPECT_EQ(Read(vittima), "segreto\n");
  EXPECT_FALSE(fs::exists(units_));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InstallPiantatoTest,
    ::testing::Values(
        PiantatoCase{"link_at_the_target", false,
                     [](const fs::path& prefix, const fs::path&, const fs::path& cartella, uid_t) {
                       // Only the parent is made: the link can be created only while nothing
                       // exists at the prefix.
                       fs::create_directories(prefix.parent_path());
                       fs::create_directory_symlink(cartella, prefix);
                     }},
        PiantatoCase{"link_as_the_settings", false,
                     [](const fs::path& prefix, const fs::path& vittima, const fs::path&, uid_t) {
                       fs::create_directories(prefix);
                       // An installer that followed this link would set the owner and mode of the
                       // settings on the victim file.
                       fs::create_symlink(vittima, prefix / "ParametriCorvanTerm.ini");
                     }},
        PiantatoCase{"link_as_the_log_folder", false,
                     [](const fs::path& prefix, const fs::path&, const fs::path& cartella, uid_t) {
                       fs::create_directories(prefix);
                       // The log folder is the one entry handed to the service user, so a followed
                       // link would give that user the victim folder.
                       fs::create_directory_symlink(cartella, prefix / "logs");
                     }},
        PiantatoCase{"link_deeper_down", false,
                     [](const fs::path& prefix, const fs::path& vittima, const fs::path&, uid_t) {
                       fs::create_directories(prefix / "docs");
                       // Puts the link one folder down, so checking only the direct entries of the
                       // prefix would miss it.
                       fs::create_symlink(vittima, prefix / "docs" / "api.yaml");
                     }},
        PiantatoCase{"link_above_the_target", false,
                     [](const fs::path& prefix, const fs::path&, const fs::path& cartella, uid_t) {
                       // Here "srv" itself is the link, so the prefix looks ordinary but would be
                       // created inside the victim folder.
                       fs::create_directory_symlink(cartella, prefix.parent_path());
                     }},
        PiantatoCase{"hard_link_as_the_settings", true,
                     [](const fs::path& prefix, const fs::path& vittima, const fs::path&, uid_t) {
                       fs::create_directories(prefix);
                       // A hard link is an ordinary file to any check for symbolic links, yet it
                       // shares owner, mode and contents with the victim.
                       fs::create_hard_link(vittima, prefix / "ParametriCorvanTerm.ini");
                     }},
        PiantatoCase{"target_owned_by_a_user", true,
                     [](const fs::path& prefix, const fs::path&, const fs::path&, uid_t utente) {
                       fs::create_directories(prefix);
                       // A failed ASSERT returns from this lambda only; the test itself goes on,
                       // with the failure recorded.
                       ASSERT_EQ(chown(prefix.c_str(), utente, utente), 0);
                     }},
        PiantatoCase{"folder_above_owned_by_a_user", true,
                     [](const fs::path& prefix, const fs::path&, const fs::path&, uid_t utente) {
                       // The prefix is left out on purpose of the case: whoever owns the folder
                       // above could rename or replace it at any time.
                       fs::create_directories(prefix.parent_path());
                       ASSERT_EQ(chown(prefix.parent_path().c_str(), utente, utente), 0);
                     }},
        PiantatoCase{"target_writable_by_all", true,
                     [](const fs::path& prefix, const fs::path&, const fs::path&, uid_t) {
                       fs::create_directories(prefix);
                       // The owner stays root and only the mode is wrong. It is set in a second
                       // step because the umask limits what create_directories() gives.
                       fs::permissions(prefix, fs::perms(0777));
                     }}),
    [](const auto& info) { return std::string(info.param.name); });

// A clean install, as root for a service user of its own: root owns all but
// the log folder; the service's group may read the settings, not write them.
TEST_F(InstallTest, CleanInstallSetsOwnersAndModes) {
  if (getuid() != 0) GTEST_SKIP() << "owners are set only by an install run as root";
  UtenteDiProva utente;
  ASSERT_TRUE(utente.Creato());
  Esito e = Install(prefix_.string(), utente.Nome());
  ASSERT_EQ(e.code, 0) << e.output;
  const uid_t u = utente.Uid();
  const gid_t g = utente.Gid();
  struct Atteso {
    fs::path entry;
    Proprieta proprieta;
  };
  // The triples are user id, group id and mode, compared as Di() returns them, so a stray
  // set-group-id bit on a folder fails as well. For the settings, 0640 with group g lets the
  // service read and only root write; for the logs, 0750 with owner u lets the service write.
  for (const Atteso& a : {Atteso{prefix_, {0, 0, 0755}}, Atteso{prefix_ / "corvantermsrv", {0, 0, 0755}},
                          Atteso{prefix_ / "corvan-ricalcola", {0, 0, 0755}},
                          Atteso{prefix_ / "corvan-premov", {0, 0, 0755}}, Atteso{prefix_ / "docs", {0, 0, 0755}},
                          Atteso{prefix_ / "docs" / "api.yaml", {0, 0, 0644}},
                          Atteso{prefix_ / "ParametriCorvanTerm.ini.esempio", {0, 0, 0644}},
                          Atteso{prefix_ / "ParametriCorvanTerm.ini", {0, g, 0640}},
                          Atteso{prefix_ / "logs", {u, g, 0750}}})
    EXPECT_EQ(Di(a.entry), a.proprieta) << a.entry;
  const std::string unit = Read(units_ / "corvantermsrv.service");
  // Searched as one text, so the Group line must directly follow the User line.
  EXPECT_NE(unit.find("\nUser=" + utente.Nome() + "\nGroup=" + utente.Nome() + "\n"), std::string::npos) << unit;
}

TEST_F(InstallTest, InstalledUnitPassesSystemdVerify) {
  // "command -v" fails when the program is not found, and the test is then skipped instead of
  // failed.
  if (Shell("command -v systemd-analyze").code != 0) GTEST_SKIP() << "systemd-analyze is not installed";
  ASSERT_EQ(Install(prefix_.string()).code, 0);
  Esito e = Shell("systemd-analyze verify '" + (units_ / "corvantermsrv.service").string() + "'");
  EXPECT_EQ(e.code, 0) << e.output;
  // verify reports settings it ignores without failing: none may concern the unit.
  EXPECT_EQ(e.output.find("corvantermsrv"), std::string::npos) << e.output;
}

}  // namespace
}  // namespace corvan
