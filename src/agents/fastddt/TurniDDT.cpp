#include "agents/fastddt/TurniDDT.h"

namespace corvan {
namespace {

KeyedLock& Turni() {
  static KeyedLock turni;
  return turni;
}

// Notes and customers never share a key: each kind has its own prefix.
std::string Chiave(char tipo, const std::string& ditta, const std::string& nome) {
  return std::string(1, tipo) + '\x01' + ditta + '\x01' + nome;
}

}  // namespace

KeyedLock::Guard TurnoNota(const std::string& ditta, std::int32_t idDDT, std::chrono::milliseconds attesa) {
  return Turni().Lock(Chiave('N', ditta, std::to_string(idDDT)), attesa);
}

KeyedLock::Guard TurnoCliente(const std::string& ditta, const std::string& cliente,
                                      std::chrono::milliseconds attesa) {
  return Turni().Lock(Chiave('C', ditta, cliente), attesa);
}

}  // namespace corvan
