#pragma once
// What IT staff see of the running service: the observer of the terminals'
// requests (metrics and access log) and the administration listener, set up
// from section "CONFIG" of the service settings ("Metriche", "LogAccessi",
// "PortaAmministrazione", "IndirizzoAmministrazione", "PasswordStato").
//
// An administration listener that cannot start, or would take the terminals'
// port, is logged with its reason and left off; the terminals' service starts
// all the same, and first.
//
// Make it after the web module and before the terminals' listener, start the
// administration listener once the terminals' listener listens, and let it go
// after that listener: the observer reads the module's route table and login
// registry.

#include <filesystem>
#include <iosfwd>
#include <cstdint>
#include <memory>
#include <string>

#include "api/engine/TAppWebModule.h"
#include "api/admin/AdminListener.h"
#include "api/observation/Observer.h"

namespace corvan {

class Operations {
 public:
  Operations(const std::filesystem::path& cartellaLog, TAppWebModule& modulo, const std::string& versione);
  ~Operations();
  Operations(const Operations&) = delete;
  Operations& operator=(const Operations&) = delete;

  // For the terminals' listener.
  const std::shared_ptr<Observer>& Osservatore() const { return osservatorio_; }

  // Starts the administration listener (see AdminListener::Leggi), once the
  // terminals' listener has bound `portaTerminali`. Never throws.
  void AvviaAmministrazione(std::uint16_t portaTerminali);

 private:
  std::shared_ptr<Observer> osservatorio_;
  std::unique_ptr<AdminListener> amministrazione_;
  bool logAccessi_ = false;
  std::string versione_;
};

// "--hash-password": reads a password from the first line of `in` and writes
// its "PasswordStato" hash as one line to `out`. 0, or 1 for an empty password.
int StampaHashPassword(std::istream& in, std::ostream& out, std::ostream& err);

// "--hash-password" on a terminal: asks for the password on `err`, twice,
// with the terminal `tty` not echoing what is typed, and writes its hash to
// `out`. 0, or 1 when the two differ, the password is empty or the terminal
// cannot be read.
int ChiediHashPassword(int tty, std::ostream& out, std::ostream& err);

}  // namespace corvan
