#pragma once
// The table of (client address, user code) pairs written by successful logins
// and read by the login check of every other route. It lives as long as the
// process and is empty after every start; entries do not expire.
// Thread-safe: one lock, held only for the lookup or update of a single pair.

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace corvan {

class RegistroLogin {
 public:
  // Adds the pair, or refreshes the time of its last login.
  void Registra(const std::string& clientAddress, std::int32_t userId);
  bool Contiene(const std::string& clientAddress, std::int32_t userId) const;

 private:
  mutable std::mutex lock_;
  std::map<std::pair<std::string, std::int32_t>, std::chrono::system_clock::time_point> entries_;
};

}  // namespace corvan
