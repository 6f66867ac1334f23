#pragma once
// The login registry's pairs (client address, user code) kept in COPPIE_LOGIN
// of the turns database as well (the service's own database, which every
// process behind a balancer reaches; never a table of the management system's
// databases), so that a process that never saw the login accepts the pair of
// a terminal the balancer moved to it. A row names the pair, the time of its
// login and the time it was last used, both by the database server's clock,
// so processes whose clocks differ read one age.
//
// Pairs are compared as the table compares them: the address as ASCII text,
// exactly (an address of more than kLunghezzaMassimaIndirizzo characters, or
// with other characters, is not kept: Registra and Usa do nothing and Eta finds
// nothing), the user code as an integer.
//
// The table is made whenever a statement finds it missing. Rows unused for
// longer than the registry's expiry, and the least recently used ones beyond
// its bound, are removed in bounded batches by Sfoltisci, which the caller
// runs as logins come.
//
// One object per call and thread, on an attachment to the turns database the
// caller owns, which must outlive it. Each call runs in a short transaction of
// its own and commits before it returns; every call throws DbError when the
// database cannot be reached.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace corvan {

class Database;

inline constexpr std::size_t kLunghezzaMassimaIndirizzo = 64;

class LoginPairs {
 public:
  explicit LoginPairs(Database& db) : db_(db) {}
  LoginPairs(const LoginPairs&) = delete;
  LoginPairs& operator=(const LoginPairs&) = delete;

  // A login: the pair's row added, or its login and last use set to now.
  // A conflict with another writer of the row is tried again a few times.
  void Registra(const std::string& indirizzo, std::int32_t utente);
  // A request checked: the pair's last use set to now (its row added when it
  // is missing: a pair whose login found the database unreachable). Another
  // process refreshing the same row this moment is left to do it.
  void Usa(const std::string& indirizzo, std::int32_t utente);
  // Seconds since the pair was last used; nullopt when there is no such row.
  std::optional<std::int64_t> Eta(const std::string& indirizzo, std::int32_t utente);
  // Removes at most `quante` rows: those unused for `ore` hours or more (none
  // by age when `ore` is zero), then those used before the `massimo` most
  // recent (rows used at the same instant as the last of those stay). How
  // many went.
  std::uint64_t Sfoltisci(int ore, std::size_t massimo, int quante);

  // True for an address the table can keep.
  static bool Conservabile(const std::string& indirizzo);

 private:
  template <class F>
  void ConTabella(F&& lavoro);

  Database& db_;
};

}  // namespace corvan
