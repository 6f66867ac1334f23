/*
 * Answers for an absent operator: both entry points log their text first, then print it through
 * Scrivi.
 */
#include "base/console/HeadlessDesk.h"

#include "base/ServiceLog.h"

namespace corvan {

void HeadlessDesk::Notice(const std::string& text) {
  ServiceLog().notice("Avviso all'operatore: " + text);
  Scrivi("*** " + text);
}

std::optional<OperatorDesk::ServerAndDisk> HeadlessDesk::AskServerAndDisk(const std::string& title,
                                                                              const std::string&) {
  const std::string riga = "Richiesta all'operatore annullata (servizio senza console): " + title;
  ServiceLog().notice(riga);
  Scrivi(riga);
  return std::nullopt;
}

// A journal splits entries at line ends: control characters become blanks.
void HeadlessDesk::Scrivi(std::string riga) {
  // Each control byte becomes its own blank, so "A\r\nB" prints with two. The unsigned cast keeps
  // UTF-8 bytes above 127 from being replaced.
  for (char& c : riga)
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  std::lock_guard lock(lock_);
  out_ << riga << std::endl;
}

}  // namespace corvan
