/*
 * Builds a key by joining the identity and the parts, each written as its byte length, a colon and
 * its text.
 */
#include "db/turni/TurnKey.h"

#include "db/turni/DatabaseIdentity.h"

namespace corvan {

std::string TurnKey(Database& db, std::initializer_list<std::string_view> parti) {
  return TurnKey(DatabaseIdentity(db), parti);
}

std::string TurnKey(std::string_view identita, std::initializer_list<std::string_view> parti) {
  std::string chiave;
  auto aggiungi = [&chiave](std::string_view parte) {
    // The parts DDT and 12 add 3:DDT2:12 after the identity.
    chiave.append(std::to_string(parte.size())).append(1, ':').append(parte);
  };
  aggiungi(identita);
  for (std::string_view parte : parti) aggiungi(CodeInKey(parte));
  return chiave;
}

}  // namespace corvan
