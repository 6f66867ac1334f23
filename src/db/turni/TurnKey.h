#pragma once
// The key under which the service's keyed turns (KeyedLock) name a thing
// of a company database: the database by its identity (DatabaseIdentity: the
// server and the file name the server reports, so two spellings of one
// archive are one database) and then the thing's parts, each a code with its
// trailing blanks removed, as the database compares it ("ART1" and "ART1 "
// are one article).
//
// Every turn of this service on database rows builds its key here, so that
// two terminals reaching one archive by different settings, or scanning one
// code with and without trailing blanks, take the same turn:
//
//   // a delivery note
//   TurnKey(sessione.Db(), {"DDT", std::to_string(idDDT)})
//   // a customer's notes
//   TurnKey(sessione.Db(), {"CLIENTE", codiceCliente})
//
// Parts are length-prefixed, so no choice of characters inside a code can
// make two different lists of parts give one key. A kind word as the first
// part keeps keys of different things apart when they share a registry.
//
// TurnKey(Database&, ...) reads the identity in a read-only transaction
// of its own: call it before the operation's transaction starts, take the
// turn, then start the transaction, so that the operation's snapshot sees
// what the previous holder of the turn committed. Throws DbError when the
// identity cannot be read.

#include <initializer_list>
#include <string>
#include <string_view>

namespace corvan {

class Database;

std::string TurnKey(Database& db, std::initializer_list<std::string_view> parti);

// The same from an identity already read. Pure.
std::string TurnKey(std::string_view identita, std::initializer_list<std::string_view> parti);

}  // namespace corvan
