/*
 * Keeps a list of printers in memory for tests and records raw print jobs instead of sending them
 * to a device. One mutex guards the printers, the jobs and the failure flag. ScopedStampanti
 * passes its instance to SetStampanti when built and nullptr when destroyed.
 */
#include "support/StampantiDiProva.h"

#include <algorithm>

#include "base/Testo.h"

namespace corvan::test {

void StampantiDiProva::Installa(const std::string& nome, bool datiGrezzi) {
  std::lock_guard lock(lock_);
  installate_.push_back({nome, datiGrezzi});
}

void StampantiDiProva::Rimuovi(const std::string& nome) {
  std::lock_guard lock(lock_);
  std::erase_if(installate_, [&](const Installata& i) { return i.nome == nome; });
}

void StampantiDiProva::FallisciProssimo(bool fallisci) {
  std::lock_guard lock(lock_);
  fallisci_ = fallisci;
}

std::optional<std::string> StampantiDiProva::Trova(std::string_view nome) {
  std::lock_guard lock(lock_);
  // Ignores ASCII case but returns the installed spelling. The other lookups compare exactly, so
  // with "Laser" installed, "laser" is found here yet StampaGrezzo("laser") throws.
  for (const Installata& i : installate_)
    if (UpperAscii(i.nome) == UpperAscii(nome)) return i.nome;
  return std::nullopt;
}

bool StampantiDiProva::AccettaDatiGrezzi(const std::string& stampante) {
  std::lock_guard lock(lock_);
  for (const Installata& i : installate_)
    if (i.nome == stampante) return i.datiGrezzi;
  return false;
}

void StampantiDiProva::StampaGrezzo(const std::string& stampante, const std::string& titolo, std::string_view dati) {
  std::lock_guard lock(lock_);
  if (fallisci_) {
    // Cleared before the throw, so one request fails one job, even if its printer isn't installed.
    fallisci_ = false;
    throw ErroreStampa("Stampa non riuscita");
  }
  if (std::none_of(installate_.begin(), installate_.end(), [&](const Installata& i) { return i.nome == stampante; }))
    throw ErroreStampa("Stampante non installata");
  lavori_.push_back({stampante, titolo, std::string(dati)});
}

std::vector<StampantiDiProva::Lavoro> StampantiDiProva::Lavori() const {
  std::lock_guard lock(lock_);
  return lavori_;
}

ScopedStampanti::ScopedStampanti() : stampanti_(std::make_shared<StampantiDiProva>()) { SetStampanti(stampanti_); }

ScopedStampanti::~ScopedStampanti() { SetStampanti(nullptr); }

}  // namespace corvan::test
