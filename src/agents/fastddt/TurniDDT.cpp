#include "agents/fastddt/TurniDDT.h"

namespace corvan {
namespace {

BloccoPerChiave& Turni() {
  static BloccoPerChiave turni;
  return turni;
}

// Notes and customers never share a key: each kind has its own prefix.
std::string Chiave(char tipo, const std::string& ditta, const std::string& nome) {
  return std::string(1, tipo) + '\x01' + ditta + '\x01' + nome;
}

}  // namespace

BloccoPerChiave::Guardia TurnoNota(const std::string& ditta, std::int32_t idDDT, std::chrono::milliseconds attesa) {
  return Turni().Blocca(Chiave('N', ditta, std::to_string(idDDT)), attesa);
}

BloccoPerChiave::Guardia TurnoCliente(const std::string& ditta, const std::string& cliente,
                                      std::chrono::milliseconds attesa) {
  return Turni().Blocca(Chiave('C', ditta, cliente), attesa);
}

}  // namespace corvan
