#pragma once
// The login registry's pairs shared through the turns database beside the user
// directory (the "DatabaseTurni" setting when given, otherwise
// "CorvanTermTurni.fdb" in the user directory's folder): a login is not of a
// company, and every process behind a balancer reaches the one user directory,
// so they all meet in the same table whatever turns databases the companies
// have. Where there is no user directory, or it is named by an alias without
// "DatabaseTurni", pairs stay within the process (logged once).
//
// A turns database that fails never takes the login down: the call does
// nothing and the log says why; when the database could not be reached or
// did not answer in time, no call tries for the next 10 seconds (a server
// that does not answer costs one bounded wait, not one per request). The
// registry then behaves as it does without sharing. Each call's database
// work has a bound of its own (kDurata, inside any longer one of the request).
//
// Expired pairs, and those beyond the registry's bound, are swept in batches
// as logins come. Thread-safe.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "agents/user/RegistroLogin.h"
#include "db/turni/TurnDatabase.h"

namespace corvan {

class LoginPairs;

class CondivisioneLogin final : public RegistroLogin::Condivisione {
 public:
  static constexpr std::chrono::seconds kDurata{5};

  explicit CondivisioneLogin(RegistroLogin::Regole regole);

  void Registrata(const std::string& clientAddress, std::int32_t userId) override;
  void Usata(const std::string& clientAddress, std::int32_t userId) override;
  std::optional<std::chrono::seconds> Eta(const std::string& clientAddress, std::int32_t userId) override;

 private:
  using Orologio = std::chrono::steady_clock;

  // Runs `lavoro` on the table; false when it could not (logged).
  template <class F>
  bool Con(F&& lavoro) noexcept;
  // Where the pairs are kept now; nullopt: nowhere (no user directory, or no
  // turns database for it).
  std::optional<TurnPlace> Luogo();

  const RegistroLogin::Regole regole_;
  std::mutex lock_;
  std::optional<TurnPlace> luogo_;
  Orologio::time_point luogoFino_{};
  Orologio::time_point pausaFino_{};
  bool avvisato_ = false;
};

}  // namespace corvan
