/*
 * Sets up request metrics, the access log and the administration listener from the settings, and
 * takes them down in the destructor. The observer is built before the listener, which is given a
 * reference to it. The password functions stand apart: they put only the hash on `out`, while
 * prompts and errors go to `err`, so the output can be captured on its own.
 */
#include "app/Operazioni.h"

#include <Poco/Exception.h>
#include <termios.h>
#include <unistd.h>

#include <iostream>
#include <optional>
#include <string>

#include "api/admin/PasswordStato.h"
#include "base/ErrorTypeName.h"
#include "base/Misure.h"
#include "base/ParametriServizio.h"
#include "base/ServiceLog.h"

namespace corvan {

Operazioni::Operazioni(const std::filesystem::path& cartellaLog, TAppWebModule& modulo, const std::string& versione) {
  const ParametriServizio parametri = ParametriServizio::Leggi();
  Osservatorio::Impostazioni regole;
  regole.metriche = parametri.Intero("Metriche", 1) != 0;
  regole.logAccessi = parametri.Intero("LogAccessi", 1) != 0;
  misure::Abilita(regole.metriche);
  if (regole.logAccessi) {
    OpenAccessLog(cartellaLog);
    logAccessi_ = true;
  }
  osservatorio_ = std::make_shared<Osservatorio>(modulo.FMVCEngine().Routes(), modulo.Registro(), regole);

  AdminListener::Impostazioni impostazioni = AdminListener::Leggi(parametri);
  impostazioni.versione = versione;
  if (impostazioni.porta == 0) {
    ServiceLog().information("Administration listener off (PortaAmministrazione=0)");
    return;
  }
  const std::string dove = impostazioni.indirizzo + " port " + std::to_string(impostazioni.porta);
  // A listener that fails to start is logged and the constructor carries on without it. The member
  // is set only after Start() returns, so the destructor stops only a listener that did start.
  try {
    auto listener = std::make_unique<AdminListener>(*osservatorio_, impostazioni);
    listener->Start();
    amministrazione_ = std::move(listener);
    ServiceLog().information("Administration listener on %s", dove);
  } catch (const Poco::Exception& e) {
    ServiceLog().error("Administration listener not started on %s: %s", dove, e.displayText());
  } catch (const std::exception& e) {
    ServiceLog().error("Administration listener not started on %s: %s", dove, ErrorMessage(e));
  }
}

Operazioni::~Operazioni() {
  // Stopped here, while osservatorio_ still exists: members are destroyed only after this body.
  if (amministrazione_) amministrazione_->Stop();
  if (logAccessi_) CloseAccessLog();
}

int StampaHashPassword(std::istream& in, std::ostream& out, std::ostream& err) {
  std::string password;
  // getline drops the "\n" but leaves the "\r" of a CRLF line: "abc\r\n" arrives as "abc\r" and is
  // trimmed to "abc".
  std::getline(in, password);
  while (!password.empty() && (password.back() == '\r' || password.back() == '\n')) password.pop_back();
  if (password.empty()) {
    err << "No password on standard input" << std::endl;
    return 1;
  }
  out << HashPasswordStato(password) << std::endl;
  return 0;
}

namespace {

// One line typed on `tty` with its echo off; nullopt when the terminal cannot
// be read. The echo comes back however the read ends.
std::optional<std::string> LeggiSenzaEco(int tty) {
  termios prima{};
  if (tcgetattr(tty, &prima) != 0) return std::nullopt;
  termios senzaEco = prima;
  senzaEco.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  // ECHONL still echoes the final newline, so the next prompt or message starts on a line of its
  // own.
  senzaEco.c_lflag |= ECHONL;
  // TCSAFLUSH discards input not yet read, so keys typed before the switch do not end up in the
  // password.
  if (tcsetattr(tty, TCSAFLUSH, &senzaEco) != 0) return std::nullopt;
  std::string riga;
  bool finita = false;
  char c;
  // End of input or a read error leaves `finita` false: the part typed so far is dropped, not
  // returned as a password.
  while (read(tty, &c, 1) == 1) {
    if (c == '\n' || c == '\r') {
      finita = true;
      break;
    }
    riga += c;
  }
  tcsetattr(tty, TCSAFLUSH, &prima);
  if (!finita) return std::nullopt;
  return riga;
}

}  // namespace

int ChiediHashPassword(int tty, std::ostream& out, std::ostream& err) {
  err << "Password: " << std::flush;
  const std::optional<std::string> prima = LeggiSenzaEco(tty);
  if (!prima) {
    err << "\nThe terminal could not be read" << std::endl;
    return 1;
  }
  if (prima->empty()) {
    err << "No password typed" << std::endl;
    return 1;
  }
  err << "Password again: " << std::flush;
  const std::optional<std::string> seconda = LeggiSenzaEco(tty);
  if (!seconda || *seconda != *prima) {
    err << (seconda ? "The two passwords differ" : "\nThe terminal could not be read") << std::endl;
    return 1;
  }
  out << HashPasswordStato(*prima) << std::endl;
  return 0;
}

}  // namespace corvan
