/*
 * Keeps printers and jobs in memory behind one mutex. Find turns a name in any ASCII case into its
 * installed spelling, and that exact spelling is what TakesRawData and PrintRaw compare with.
 */
#include "support/ScriptedPrinters.h"

#include <algorithm>

#include "base/Text.h"

namespace corvan::test {

void ScriptedPrinters::Installa(const std::string& nome, bool datiGrezzi) {
  std::lock_guard lock(lock_);
  installate_.push_back({nome, datiGrezzi});
}

void ScriptedPrinters::Rimuovi(const std::string& nome) {
  std::lock_guard lock(lock_);
  std::erase_if(installate_, [&](const Installata& i) { return i.nome == nome; });
}

void ScriptedPrinters::FallisciProssimo(bool fallisci) {
  std::lock_guard lock(lock_);
  fallisci_ = fallisci;
}

std::optional<std::string> ScriptedPrinters::Find(std::string_view nome) {
  std::lock_guard lock(lock_);
  for (const Installata& i : installate_)
    if (UpperAscii(i.nome) == UpperAscii(nome)) return i.nome;
  return std::nullopt;
}

bool ScriptedPrinters::TakesRawData(const std::string& stampante) {
  std::lock_guard lock(lock_);
  for (const Installata& i : installate_)
    if (i.nome == stampante) return i.datiGrezzi;
  // A printer that is not installed gives the same false as one that takes no raw data.
  return false;
}

void ScriptedPrinters::PrintRaw(const std::string& stampante, const std::string& titolo, std::string_view dati) {
  std::lock_guard lock(lock_);
  // The order matters: the requested failure is used up by the next job even if its printer is not
  // installed. Jobs that throw never reach lavori_.
  if (fallisci_) {
    fallisci_ = false;
    throw PrintError("Stampa non riuscita");
  }
  if (std::none_of(installate_.begin(), installate_.end(), [&](const Installata& i) { return i.nome == stampante; }))
    throw PrintError("Stampante non installata");
  // The data is copied because a string_view may not outlive the call.
  lavori_.push_back({stampante, titolo, std::string(dati)});
}

std::vector<ScriptedPrinters::Lavoro> ScriptedPrinters::Lavori() const {
  std::lock_guard lock(lock_);
  return lavori_;
}

ScopedStampanti::ScopedStampanti() : stampanti_(std::make_shared<ScriptedPrinters>()) { SetPrinters(stampanti_); }

ScopedStampanti::~ScopedStampanti() { SetPrinters(nullptr); }

}  // namespace corvan::test
