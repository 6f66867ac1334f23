/*
 * Loads settings from an INI file and lets repeated reads within a request share one result. A
 * thread-local pointer names the outermost live RequestScope, which holds the first reading;
 * Leggi() returns copies of it, so they outlive the scope. Without a scope, each call builds a new
 * object.
 */
#include "base/ParametriServizio.h"

#include "base/ExePath.h"

namespace corvan {

PosizioneDirectory PosizioneDirectory::Leggi(const IniFile& ini, std::string_view sezione) {
  return PosizioneDirectory{ini.ReadString(sezione, "Nome Server"), ini.ReadString(sezione, "Alias"),
                            ini.ReadString(sezione, "PercorsoDatabase"),
                            ini.ReadString(sezione, "Lettera Disco Server")};
}

namespace {
thread_local ParametriServizio::RequestScope* tScope = nullptr;
}  // namespace

ParametriServizio::RequestScope::RequestScope() {
  if (tScope == nullptr) {
    tScope = this;
    inCharge_ = true;
  }
}

ParametriServizio::RequestScope::~RequestScope() {
  // A nested scope must leave the pointer alone, or the outer scope's reading would be bypassed
  // afterwards.
  if (inCharge_) tScope = nullptr;
}

ParametriServizio ParametriServizio::Leggi() {
  RequestScope* scope = tScope;
  if (scope == nullptr) return ParametriServizio(ServiceFolder() / kFileParametriServizio);
  if (!scope->read_) scope->read_ = std::make_unique<ParametriServizio>(ServiceFolder() / kFileParametriServizio);
  return *scope->read_;
}

ParametriServizio::ParametriServizio(std::filesystem::path file) : file_(std::move(file)) {
  std::error_code ec;
  // With the error_code overload a failed check yields false instead of throwing, and ini_ stays
  // default-constructed.
  esiste_ = std::filesystem::is_regular_file(file_, ec);
  if (esiste_) ini_ = IniFile::FromFile(file_);
}

std::string ParametriServizio::Testo(std::string_view chiave, std::string_view predefinito) const {
  return ini_.ReadString(kSezioneConfig, chiave, std::string(predefinito));
}

long long ParametriServizio::Intero(std::string_view chiave, long long predefinito) const {
  return ini_.ReadInteger(kSezioneConfig, chiave, predefinito);
}

std::int32_t ParametriServizio::MaxEtichette() const {
  const long long valore = Intero("MaxEtichette", kMaxEtichettePredefinito);
  // Checked in 64 bits before narrowing: 3000000000 gives 100, while 0 is kept.
  if (valore < 0 || valore > INT32_MAX) return static_cast<std::int32_t>(kMaxEtichettePredefinito);
  return static_cast<std::int32_t>(valore);
}

}  // namespace corvan
