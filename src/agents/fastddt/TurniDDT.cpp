#include "agents/fastddt/TurniDDT.h"

#include "base/KeyedLock.h"
#include "db/turni/TurnKey.h"

namespace corvan {
namespace {

KeyedLock& Turni() {
  static KeyedLock turni;
  return turni;
}

}  // namespace

// Notes and customers never share a key: each kind has its own first part.
SharedTurn TurnoNota(Database& db, std::int32_t idDDT, std::chrono::milliseconds attesa) {
  return SharedTurn::ForDatabase(Turni(), TurnKey(db, {"DDT", std::to_string(idDDT)}), db, attesa);
}

SharedTurn TurnoCliente(Database& db, const std::string& cliente, std::chrono::milliseconds attesa) {
  return SharedTurn::ForDatabase(Turni(), TurnKey(db, {"CLIENTE", cliente}), db, attesa);
}

}  // namespace corvan
