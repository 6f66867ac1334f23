#include "base/ServiceSettings.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "base/ExePath.h"

namespace corvan {

DirectoryLocation DirectoryLocation::Read(const IniFile& ini, std::string_view sezione) {
  return DirectoryLocation{ini.ReadString(sezione, "Nome Server"), ini.ReadString(sezione, "Alias"),
                            ini.ReadString(sezione, "PercorsoDatabase"),
                            ini.ReadString(sezione, "Lettera Disco Server")};
}

namespace {
thread_local ServiceSettings::RequestScope* tScope = nullptr;

// The last reading of each file, given again while the file shows the same
// identity, size and times (the service's file is read for every request:
// opening and reading it cost more than the rest of a request). A reading
// of a file changed within the last second is not kept: a change within one
// tick of the file system's clock would leave those times as they were.
struct Lettura {
  dev_t device;
  ino_t inode;
  off_t size;
  timespec modified;
  timespec changed;
  std::shared_ptr<const IniFile> ini;

  bool Stessa(const struct stat& st) const {
    return device == st.st_dev && inode == st.st_ino && size == st.st_size &&
           modified.tv_sec == st.st_mtim.tv_sec && modified.tv_nsec == st.st_mtim.tv_nsec &&
           changed.tv_sec == st.st_ctim.tv_sec && changed.tv_nsec == st.st_ctim.tv_nsec;
  }
};
constexpr std::size_t kLettureTenute = 16;
constexpr time_t kMarginePerTenere = 1;  // seconds since the file's last change
std::mutex gLettureLock;
std::map<std::string, Lettura> gLetture;  // guarded by gLettureLock

std::shared_ptr<const IniFile> Vuoto() {
  static const auto vuoto = std::make_shared<const IniFile>();
  return vuoto;
}
}  // namespace

ServiceSettings::RequestScope::RequestScope() {
  if (tScope == nullptr) {
    tScope = this;
    inCharge_ = true;
  }
}

ServiceSettings::RequestScope::~RequestScope() {
  if (inCharge_) tScope = nullptr;
}

ServiceSettings ServiceSettings::Read() {
  RequestScope* scope = tScope;
  if (scope == nullptr) return ServiceSettings(ServiceFolder() / kServiceSettingsFile);
  if (!scope->read_) scope->read_ = std::make_unique<ServiceSettings>(ServiceFolder() / kServiceSettingsFile);
  return *scope->read_;
}

ServiceSettings::ServiceSettings(std::filesystem::path file) : file_(std::move(file)), ini_(Vuoto()) {
  struct stat st {};
  exists_ = ::stat(file_.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  if (!exists_) return;
  const std::string chiave = file_.string();
  {
    std::lock_guard guard(gLettureLock);
    const auto tenuta = gLetture.find(chiave);
    if (tenuta != gLetture.end() && tenuta->second.Stessa(st)) {
      ini_ = tenuta->second.ini;
      return;
    }
  }
  // Read after the look at its times: what is read is never older than them.
  ini_ = std::make_shared<const IniFile>(IniFile::FromFile(file_));
  timespec adesso{};
  clock_gettime(CLOCK_REALTIME, &adesso);
  const time_t ultimoCambio = std::max(st.st_mtim.tv_sec, st.st_ctim.tv_sec);
  std::lock_guard guard(gLettureLock);
  if (adesso.tv_sec - ultimoCambio <= kMarginePerTenere) {
    gLetture.erase(chiave);
    return;
  }
  if (gLetture.size() >= kLettureTenute) gLetture.clear();
  gLetture[chiave] = Lettura{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim, ini_};
}

std::string ServiceSettings::Text(std::string_view chiave, std::string_view predefinito) const {
  return ini_->ReadString(kConfigSection, chiave, std::string(predefinito));
}

long long ServiceSettings::Integer(std::string_view chiave, long long predefinito) const {
  return ini_->ReadInteger(kConfigSection, chiave, predefinito);
}

std::int32_t ServiceSettings::MaxEtichette() const {
  const long long valore = Integer("MaxEtichette", kDefaultMaxLabels);
  if (valore < 0 || valore > INT32_MAX) return static_cast<std::int32_t>(kDefaultMaxLabels);
  return static_cast<std::int32_t>(valore);
}

}  // namespace corvan
