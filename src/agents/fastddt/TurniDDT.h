#pragma once
// The turns that the fast delivery note takes, in one place: the turn of a
// note (its scans, its pre-unload check) and the turn of a customer (opening
// one of its orders, which finds or creates its open note of today). Work on
// the same note, or for the same customer, of one company database runs one
// at a time, in this process and across every service process on that
// database (SharedTurn); the database is named by its identity, read in a
// transaction of its own. The wait is bounded by the caller and an empty
// guard means the time ran out; DbError when the turns database cannot be
// reached. A turn is held until the work's transaction has ended, so the next
// holder's transaction starts after it and sees what the previous one wrote.
//
// Thread-safe.

#include <chrono>
#include <cstdint>
#include <string>

#include "db/turni/SharedTurn.h"

namespace corvan {

// How long opening an order or a pre-unload check waits for its turn.
inline constexpr std::chrono::milliseconds kAttesaTurno{10000};

// The turn of note `idDDT` of the company database `db`.
SharedTurn TurnoNota(Database& db, std::int32_t idDDT, std::chrono::milliseconds attesa);

// The turn of customer `cliente` of the company database `db`.
SharedTurn TurnoCliente(Database& db, const std::string& cliente, std::chrono::milliseconds attesa);

}  // namespace corvan
