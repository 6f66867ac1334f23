#include "db/DbError.h"

#include <algorithm>

namespace corvan {

DbError::DbError(const std::string& message, std::vector<std::intptr_t> codes)
    : std::runtime_error(message), codes_(std::move(codes)) {}

bool DbError::HasCode(std::intptr_t code) const {
  return std::find(codes_.begin(), codes_.end(), code) != codes_.end();
}

bool DbError::IsLockConflict() const {
  return HasCode(kLockConflict) || HasCode(kUpdateConflict) || HasCode(kDeadlock);
}

}  // namespace corvan
