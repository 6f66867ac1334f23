/*
 * Keeps the live registries of a thread as a chain through previous_, with tCurrent at its head;
 * Registra appends to that head alone.
 */
#include "db/archivio/TentativiConnessione.h"

namespace corvan {
namespace {

thread_local RegistroTentativi* tCurrent = nullptr;

}  // namespace

RegistroTentativi::RegistroTentativi() : previous_(tCurrent) { tCurrent = this; }

// Registries must go in reverse order of creation, or tCurrent would name a destroyed one.
RegistroTentativi::~RegistroTentativi() { tCurrent = previous_; }

std::vector<std::string> RegistroTentativi::Connessioni() const {
  std::vector<std::string> out;
  for (const TentativoConnessione& t : tentativi_) {
    if (t.tipo == TentativoConnessione::Tipo::Connessione) out.push_back(t.connessione);
  }
  return out;
}

void RegistroTentativi::Registra(TentativoConnessione tentativo) {
  if (tCurrent) tCurrent->tentativi_.push_back(std::move(tentativo));
}

}  // namespace corvan
