/*
 * Sets up what observes the running service and turns a typed password into its hash. The
 * constructor reads the settings and builds the observer; the administration listener is started
 * later by a separate call, because it needs the terminals' port and works on that observer.
 * Teardown runs the other way, listener first and access log last. The two password functions
 * share no state with the class: one reads a stream, the other prompts on a terminal with its echo
 * off, and both write only the hash to `out`.
 */
#include "app/Operations.h"

#include <Poco/Exception.h>
#include <termios.h>
#include <unistd.h>

#include <iostream>
#include <optional>
#include <string>

#include "api/admin/StatusPassword.h"
#include "base/ErrorTypeName.h"
#include "base/Metrics.h"
#include "base/ServiceSettings.h"
#include "base/ServiceLog.h"

namespace corvan {

Operations::Operations(const std::filesystem::path& cartellaLog, TAppWebModule& modulo, const std::string& versione) {
  const ServiceSettings parametri = ServiceSettings::Read();
  Observer::Settings regole;
  regole.metrics = parametri.Integer("Metriche", 1) != 0;
  regole.accessLog = parametri.Integer("LogAccessi", 1) != 0;
  metrics::Enable(regole.metrics);
  if (regole.accessLog) {
    OpenAccessLog(cartellaLog);
    // Set only after the open has returned, so that the destructor closes the log only when this
    // object opened it.
    logAccessi_ = true;
  }
  osservatorio_ = std::make_shared<Observer>(modulo.FMVCEngine().Routes(), modulo.Registro(), regole);

  versione_ = versione;
}

void Operations::AvviaAmministrazione(std::uint16_t portaTerminali) {
  const ServiceSettings parametri = ServiceSettings::Read();
  AdminListener::Settings impostazioni = AdminListener::Read(parametri, portaTerminali);
  impostazioni.version = versione_;
  // Port 0 alone means off; with `anyPort` set the start goes ahead, and the port is known only
  // once the listener runs.
  if (impostazioni.port == 0 && !impostazioni.anyPort) {
    ServiceLog().information("Administration listener off (PortaAmministrazione=0)");
    return;
  }
  if (impostazioni.port == portaTerminali) {
    // The terminals are served first; the pages never take their port.
    ServiceLog().warning("Administration listener off: PortaAmministrazione is the terminals' port %d",
                         static_cast<int>(portaTerminali));
    return;
  }
  // Built outside the try so that both handlers can name the place; it is rewritten with the
  // actual port after the start.
  std::string dove = impostazioni.address + " port " +
                     (impostazioni.anyPort ? std::string("auto") : std::to_string(impostazioni.port));
  try {
    auto listener = std::make_unique<AdminListener>(*osservatorio_, impostazioni);
    listener->Start();
    // Kept only once Start() has returned: if it throws, the local pointer destroys the listener
    // and the member stays null, so the destructor has nothing to stop.
    amministrazione_ = std::move(listener);
    dove = impostazioni.address + " port " + std::to_string(amministrazione_->Port());
    ServiceLog().information("Administration listener on %s", dove);
    if (impostazioni.anyPort) std::cout << "Administration listener on port " << amministrazione_->Port() << std::endl;
  } catch (const Poco::Exception& e) {
    ServiceLog().error("Administration listener not started on %s: %s", dove, e.displayText());
  } catch (const std::exception& e) {
    ServiceLog().error("Administration listener not started on %s: %s", dove, ErrorMessage(e));
  }
}

Operations::~Operations() {
  if (amministrazione_) amministrazione_->Stop();
  if (logAccessi_) CloseAccessLog();
}

int StampaHashPassword(std::istream& in, std::ostream& out, std::ostream& err) {
  std::string password;
  // Removes the '\n' itself, so a line ending in "\r\n" still carries its '\r', dropped below. A
  // failed read leaves the string empty and ends in the error below.
  std::getline(in, password);
  while (!password.empty() && (password.back() == '\r' || password.back() == '\n')) password.pop_back();
  if (password.empty()) {
    err << "No password on standard input" << std::endl;
    return 1;
  }
  out << HashStatusPassword(password) << std::endl;
  return 0;
}

namespace {

// The echo of `tty` off for the life of the guard, on again however the
// prompt ends. It goes off before the first prompt is printed and stays off
// until both passwords are read, so that nothing typed after a prompt, however
// fast, is shown; what was typed ahead is kept (TCSANOW, not TCSAFLUSH).
class EcoSpento {
 public:
  explicit EcoSpento(int tty) : tty_(tty) {
    if (tcgetattr(tty_, &prima_) != 0) return;
    termios senzaEco = prima_;
    senzaEco.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // Echoes the newline even with ECHO off, so the next prompt starts on its own line.
    senzaEco.c_lflag |= ECHONL;
    spento_ = tcsetattr(tty_, TCSANOW, &senzaEco) == 0;
  }
  ~EcoSpento() {
    if (spento_) tcsetattr(tty_, TCSANOW, &prima_);
  }
  EcoSpento(const EcoSpento&) = delete;
  EcoSpento& operator=(const EcoSpento&) = delete;
  bool Spento() const { return spento_; }

 private:
  int tty_;
  termios prima_{};
  bool spento_ = false;
};

// One line typed on `tty`; nullopt when the terminal cannot be read or ends
// before the line does.
std::optional<std::string> LeggiRiga(int tty) {
  std::string riga;
  char c;
  // One byte at a time, so that nothing beyond the line's end is consumed: a second line typed
  // ahead is left for the next call.
  while (read(tty, &c, 1) == 1) {
    if (c == '\n' || c == '\r') return riga;
    riga += c;
  }
  return std::nullopt;
}

}  // namespace

int ChiediHashPassword(int tty, std::ostream& out, std::ostream& err) {
  const EcoSpento eco(tty);
  if (!eco.Spento()) {
    err << "The terminal could not be read" << std::endl;
    return 1;
  }
  err << "Password: " << std::flush;
  const std::optional<std::string> prima = LeggiRiga(tty);
  if (!prima) {
    err << "\nThe terminal could not be read" << std::endl;
    return 1;
  }
  if (prima->empty()) {
    err << "No password typed" << std::endl;
    return 1;
  }
  err << "Password again: " << std::flush;
  const std::optional<std::string> seconda = LeggiRiga(tty);
  // A missing second line is tested before it is dereferenced. Its message starts with a newline
  // because no Enter has ended the prompt's line.
  if (!seconda || *seconda != *prima) {
    err << (seconda ? "The two passwords differ" : "\nThe terminal could not be read") << std::endl;
    return 1;
  }
  out << HashStatusPassword(*prima) << std::endl;
  return 0;
}

}  // namespace corvan
