#include "agents/fastddt/ErroreFastDDT.h"

#include "base/ErrorTypeName.h"
#include "db/DbError.h"

namespace corvan {
namespace {

// Firebird's codes for a key that is already taken (isc_unique_key_violation,
// isc_no_dup): between two terminals placing rows of the same note, the
// second one's row number was taken by the first.
constexpr std::intptr_t kChiaveDuplicata = 335544665;
constexpr std::intptr_t kValoreDuplicato = 335544349;

}  // namespace

ErroreFastDDT Avvolto(const std::string& prefisso, const std::exception& causa) {
  return ErroreFastDDT(prefisso + "\r" + ErrorMessage(causa), ConflittoConAltroTerminale(causa));
}

bool ConflittoConAltroTerminale(const std::exception& e) {
  if (const auto* db = dynamic_cast<const DbError*>(&e))
    return db->IsLockConflict() || db->HasCode(kChiaveDuplicata) || db->HasCode(kValoreDuplicato);
  if (const auto* fastddt = dynamic_cast<const ErroreFastDDT*>(&e)) return fastddt->Conflitto();
  return false;
}

}  // namespace corvan
