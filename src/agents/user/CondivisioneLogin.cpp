#include "agents/user/CondivisioneLogin.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include "base/ServiceSettings.h"
#include "base/ServiceLog.h"
#include "utenti/TQuibIni22.h"
#include "db/Database.h"
#include "db/DbError.h"
#include "db/OperationDeadline.h"
#include "db/turni/LoginPairs.h"

namespace corvan {

namespace {

// The place is resolved again after this (an archive moved in the parameters
// file is followed within a minute).
constexpr auto kDurataLuogo = std::chrono::seconds(60);
constexpr auto kPausaDopoErrore = std::chrono::seconds(10);

// One login in kOgniQuante sweeps at most kPerGiro rows.
constexpr unsigned kOgniQuante = 32;
constexpr int kPerGiro = 200;

}  // namespace

CondivisioneLogin::CondivisioneLogin(RegistroLogin::Regole regole) : regole_(std::move(regole)) {}

std::optional<TurnPlace> CondivisioneLogin::Luogo() {
  const auto ora = Orologio::now();
  {
    std::lock_guard guard(lock_);
    if (ora < pausaFino_) return std::nullopt;
    if (ora < luogoFino_) return luogo_;
  }
  std::optional<TurnPlace> luogo;
  TQuibIni22 directory = TQuibIni22::DelServizio();
  Database* utenti = directory.DatabaseVeltoUser();
  if (utenti != nullptr) {
    if (!utenti->Connected()) throw DbError("the user directory cannot be opened");
    luogo = TurnPlace::For(*utenti, ServiceSettings::Read().Text("DatabaseTurni"));
  }
  bool avvisa = false;
  {
    std::lock_guard guard(lock_);
    if (luogo && luogo->ProcessOnly()) {
      avvisa = !avvisato_;
      avvisato_ = true;
    }
    luogo_ = luogo;
    luogoFino_ = ora + kDurataLuogo;
  }
  if (avvisa) ServiceLog().warning("Login pairs are not shared with other service processes: " + luogo->reason);
  if (luogo && luogo->ProcessOnly()) return std::nullopt;
  return luogo;
}

template <class F>
bool CondivisioneLogin::Con(F&& lavoro) noexcept {
  std::string dove = "the user directory";
  // Only a database that could not be reached is left alone for a while (an
  // attach to a server that does not answer waits for the connect time-out);
  // a statement that failed on one reached fails this call alone.
  bool raggiunto = false;
  const OperationDeadline scadenza(kDurata);
  try {
    const std::optional<TurnPlace> luogo = Luogo();
    if (!luogo) return false;
    dove = luogo->connection;
    std::unique_ptr<Database> db = OpenTurnsDatabase(*luogo);
    raggiunto = true;
    LoginPairs coppie(*db);
    lavoro(coppie);
    return true;
  } catch (const std::exception& e) {
    if (!raggiunto || OperationDeadline::Scaduta()) {
      {
        std::lock_guard guard(lock_);
        pausaFino_ = Orologio::now() + kPausaDopoErrore;
      }
      ServiceLog().error("Login pairs not shared for 10 seconds (" + dove + "): " + e.what());
    } else {
      ServiceLog().error("Login pair not shared (" + dove + "): " + e.what());
    }
    return false;
  }
}

void CondivisioneLogin::Registrata(const std::string& clientAddress, std::int32_t userId) {
  static std::atomic<unsigned> registrate{0};
  const bool sfoltisci = registrate.fetch_add(1, std::memory_order_relaxed) % kOgniQuante == 0;
  Con([&](LoginPairs& coppie) {
    coppie.Registra(clientAddress, userId);
    if (!sfoltisci) return;
    try {
      coppie.Sfoltisci(static_cast<int>(regole_.scadenza.count()), regole_.massimo, kPerGiro);
    } catch (const DbError& e) {
      ServiceLog().warning(std::string("Login pairs: expired pairs not removed: ") + e.what());
    }
  });
}

void CondivisioneLogin::Usata(const std::string& clientAddress, std::int32_t userId) {
  Con([&](LoginPairs& coppie) { coppie.Usa(clientAddress, userId); });
}

std::optional<std::chrono::seconds> CondivisioneLogin::Eta(const std::string& clientAddress, std::int32_t userId) {
  std::optional<std::chrono::seconds> eta;
  Con([&](LoginPairs& coppie) {
    if (auto secondi = coppie.Eta(clientAddress, userId)) eta = std::chrono::seconds(*secondi);
  });
  return eta;
}

}  // namespace corvan
