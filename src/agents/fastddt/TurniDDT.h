#pragma once
// The turns that the fast delivery note takes inside this service, in one
// place: the turn of a note (its scans, its pre-unload check) and the turn of
// a customer (opening one of its orders, which finds or creates its open note
// of today). Work on the same note, or for the same customer, runs one at a
// time; the wait is bounded by the caller and an empty guard means the time
// ran out. A turn is held until the work's transaction has ended, so the next
// holder's transaction starts after it and sees what the previous one wrote.
//
// Thread-safe.

#include <chrono>
#include <cstdint>
#include <string>

#include "base/KeyedLock.h"

namespace corvan {

// How long opening an order or a pre-unload check waits for its turn.
inline constexpr std::chrono::milliseconds kAttesaTurno{10000};

// The turn of note `idDDT` of company `ditta`.
KeyedLock::Guard TurnoNota(const std::string& ditta, std::int32_t idDDT, std::chrono::milliseconds attesa);

// The turn of customer `cliente` of company `ditta`.
KeyedLock::Guard TurnoCliente(const std::string& ditta, const std::string& cliente,
                                      std::chrono::milliseconds attesa);

}  // namespace corvan
