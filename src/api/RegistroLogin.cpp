#include "api/RegistroLogin.h"

namespace corvan {

void RegistroLogin::Registra(const std::string& clientAddress, std::int32_t userId) {
  auto now = std::chrono::system_clock::now();
  std::lock_guard guard(lock_);
  entries_[{clientAddress, userId}] = now;
}

bool RegistroLogin::Contiene(const std::string& clientAddress, std::int32_t userId) const {
  std::lock_guard guard(lock_);
  return entries_.find({clientAddress, userId}) != entries_.end();
}

}  // namespace corvan
