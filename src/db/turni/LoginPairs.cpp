#include "db/turni/LoginPairs.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "base/ServiceLog.h"
#include "db/Database.h"
#include "db/DbError.h"
#include "db/Statement.h"
#include "db/Transaction.h"
#include "db/turni/TurniSql.h"

namespace corvan {

namespace {

constexpr int kTentativiTabella = 4;
constexpr int kTentativiScrittura = 4;

constexpr std::intptr_t kTabellaSconosciuta = 335544580;  // isc_dsql_relation_err
constexpr std::intptr_t kNoDup = 335544349;               // isc_no_dup
constexpr std::intptr_t kUniqueViolation = 335544665;     // isc_unique_key_violation

// Never waits: a row another process writes this moment is being refreshed
// by it.
TpbSet Scrittura() { return {Tpb::write, Tpb::nowait, Tpb::read_committed, Tpb::rec_version}; }

bool Crea(Database& db, const char* sql, const char* cosa) {
  try {
    Transaction tr(db, {Tpb::write, Tpb::wait, Tpb::read_committed, Tpb::rec_version});
    tr.Start();
    Statement(db, tr, sql).Execute();
    tr.Commit();
    return true;
  } catch (const DbError& e) {
    ServiceLog().warning(std::string("Login pairs ") + cosa + " not created: " + e.what());
    return false;
  }
}

// Writes the pair with `sql`. A conflict (another process writing the same
// pair this moment, or the table being made by another one and not yet
// committed) is tried again a few times; one that lasts leaves the pair to
// the other writer when `lasciabile` (a use: the other one refreshes it), and
// fails otherwise.
void Scrivi(Database& db, const char* sql, const std::string& indirizzo, std::int32_t utente, bool lasciabile) {
  for (int tentativo = 1;; ++tentativo) {
    Transaction tr(db, Scrittura());
    tr.Start();
    Statement st(db, tr, sql);
    st.SetString("INDIRIZZO", indirizzo);
    st.SetInt32("UTENTE", utente);
    try {
      st.Execute();
      st.Close();
      tr.Commit();
      return;
    } catch (const DbError& e) {
      if (!e.IsLockConflict() && !e.HasCode(kNoDup) && !e.HasCode(kUniqueViolation)) throw;
      if (tentativo == kTentativiScrittura) {
        if (lasciabile) return;
        throw;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20 * tentativo));
  }
}

}  // namespace

bool LoginPairs::Conservabile(const std::string& indirizzo) {
  return !indirizzo.empty() && indirizzo.size() <= kLunghezzaMassimaIndirizzo &&
         std::all_of(indirizzo.begin(), indirizzo.end(), [](char c) { return c > 0x20 && c < 0x7f; });
}

template <class F>
void LoginPairs::ConTabella(F&& lavoro) {
  try {
    lavoro();
    return;
  } catch (const DbError& e) {
    if (!e.HasCode(kTabellaSconosciuta)) throw;
  }
  if (Crea(db_, turni_sql::kCreateLoginPairs, "table")) {
    Crea(db_, turni_sql::kCreateLoginPairsIndex, "index");
    ServiceLog().notice("Login pairs table created in " + db_.ConnectionString());
  }
  // When another process or thread was making it at the same moment, its
  // commit may come a moment after our try failed: the statement runs again
  // a few times, then shows anything else.
  for (int tentativo = 1;; ++tentativo) {
    try {
      lavoro();
      return;
    } catch (const DbError& e) {
      if (!e.HasCode(kTabellaSconosciuta) || tentativo == kTentativiTabella) throw;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50 * tentativo));
  }
}

void LoginPairs::Registra(const std::string& indirizzo, std::int32_t utente) {
  if (!Conservabile(indirizzo)) return;
  ConTabella([&] { Scrivi(db_, turni_sql::kRecordPair, indirizzo, utente, false); });
}

void LoginPairs::Usa(const std::string& indirizzo, std::int32_t utente) {
  if (!Conservabile(indirizzo)) return;
  ConTabella([&] { Scrivi(db_, turni_sql::kUsePair, indirizzo, utente, true); });
}

std::optional<std::int64_t> LoginPairs::Eta(const std::string& indirizzo, std::int32_t utente) {
  if (!Conservabile(indirizzo)) return std::nullopt;
  std::optional<std::int64_t> eta;
  ConTabella([&] {
    Transaction tr(db_, {Tpb::read, Tpb::read_committed, Tpb::rec_version});
    tr.Start();
    Statement st(db_, tr, turni_sql::kPairAge);
    st.SetString("INDIRIZZO", indirizzo);
    st.SetInt32("UTENTE", utente);
    st.ExecuteFirstRow();
    if (!st.Eof()) eta = std::max<std::int64_t>(0, st.AsInt64("ETA"));
    st.Close();
    tr.Commit();
  });
  return eta;
}

std::uint64_t LoginPairs::Sfoltisci(int ore, std::size_t massimo, int quante) {
  std::uint64_t tolte = 0;
  ConTabella([&] {
    Transaction tr(db_, Scrittura());
    tr.Start();
    if (ore > 0) {
      Statement st(db_, tr, turni_sql::kRemoveExpiredPairs);
      st.SetInt32("ORE", ore);
      st.SetInt32("QUANTE", quante);
      st.Execute();
      tolte += st.RowsAffected();
    }
    if (tolte < static_cast<std::uint64_t>(quante)) {
      Statement st(db_, tr, turni_sql::kRemoveBeyondBound);
      st.SetInt32("ULTIMA", static_cast<std::int32_t>(std::clamp<std::size_t>(massimo, 1, 2'000'000'000)));
      st.SetInt32("QUANTE", quante - static_cast<int>(tolte));
      st.Execute();
      tolte += st.RowsAffected();
    }
    tr.Commit();
  });
  return tolte;
}

}  // namespace corvan
