/*
 * Joins a database's identity and a list of parts into one key, each written with its length
 * before it.
 */
#include "db/turni/ChiaveTurno.h"

#include "db/turni/IdentitaDatabase.h"

namespace corvan {

std::string ChiaveTurno(Database& db, std::initializer_list<std::string_view> parti) {
  return ChiaveTurno(IdentitaDatabase(db), parti);
}

std::string ChiaveTurno(std::string_view identita, std::initializer_list<std::string_view> parti) {
  std::string chiave;
  auto aggiungi = [&chiave](std::string_view parte) {
    // "a", "bc" give 1:a2:bc and "ab", "c" give 2:ab1:c, so the two stay apart.
    chiave.append(std::to_string(parte.size())).append(1, ':').append(parte);
  };
  aggiungi(identita);
  for (std::string_view parte : parti) aggiungi(CodiceInChiave(parte));
  return chiave;
}

}  // namespace corvan
