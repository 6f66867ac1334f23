#pragma once
// The transaction factory and the generator reader.

#include <cstdint>
#include <memory>
#include <string>

#include "db/Database.h"
#include "db/Transaction.h"

namespace corvan {

// A started transaction with the given parameters, owned by the caller. Only an
// explicit commit keeps its work: destroyed while active, it rolls back.
std::unique_ptr<Transaction> NuovaTransazione(Database& db, const TpbSet& codes = {});
// Snapshot that fails at once on a lock: "isc_tpb_concurrency", "isc_tpb_nowait".
std::unique_ptr<Transaction> TransazioneConcorrente(Database& db);
// "isc_tpb_read_committed", "isc_tpb_rec_version".
std::unique_ptr<Transaction> TransazioneLetturaCommit(Database& db);
// A snapshot that only reads and never waits: "isc_tpb_concurrency",
// "isc_tpb_nowait", "isc_tpb_read". For work that writes nothing: the server
// does less for it than for a read-write one (its end writes nothing), and a
// write attempted in it fails.
std::unique_ptr<Transaction> TransazioneSolaLettura(Database& db);
// Adds codes to a transaction not yet started.
void AggiungiParametriTransazione(Transaction& transaction, const TpbSet& codes);

// GEN_ID(name, increment) read in a transaction of its own and committed, so the
// value stays consumed whatever the caller does next. `name` is chosen by the
// program (an identifier, checked), never text from a request. Throws DbError.
std::int64_t LeggiGeneratore(const std::string& name, Database& db, std::int64_t increment = 1);

// True when the table exists.
bool EsisteTabella(Database& db, const std::string& name);

}  // namespace corvan
