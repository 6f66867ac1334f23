#pragma once
// The names of the users who logged in, by user code, for the status page:
// the login reads the user's NOMEUTENTE from the user directory with the rest
// of its data, and a valid login leaves it here. One name per user code (a
// SMALLINT in the directory, so at most 65,536), each cut at kLunghezzaMassima
// bytes; the last login's name counts. Empty for a code no valid login named.
// Thread-safe.

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace corvan {

class NomiUtenti {
 public:
  static constexpr std::size_t kLunghezzaMassima = 128;
  static constexpr std::size_t kNomiMassimi = 65536;

  void Ricorda(std::int32_t utente, std::string_view nome);
  std::string Di(std::int32_t utente) const;

 private:
  mutable std::mutex lock_;
  std::map<std::int32_t, std::string> nomi_;
};

}  // namespace corvan
