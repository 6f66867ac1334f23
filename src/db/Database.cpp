#include "db/Database.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <utility>

#include "base/Misure.h"
#include "base/ParametriServizio.h"
#include "base/ServiceLog.h"
#include "base/CaseInsensitive.h"
#include "db/DbError.h"
#include "db/FbClient.h"
#include "base/Text.h"

namespace corvan {

namespace {

// Connection character set: every text crosses the wire as UTF-8.
constexpr const char* kConnectionCharset = "UTF8";

std::uint64_t NextSerial() {
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

// Seconds an attach may take before it fails.
int AttesaConnessione() {
  constexpr long long kPredefinita = 10;
  const long long secondi = ParametriServizio::Leggi().Intero("AttesaConnessione", kPredefinita);
  return secondi > 0 && secondi <= 3600 ? static_cast<int>(secondi) : static_cast<int>(kPredefinita);
}

// The attachments of the process, for cancelling what they run. An attachment
// leaves the set, under the lock, before it is detached, so every one found
// here under the lock is alive.
std::mutex gAttivitaLock;
std::set<Firebird::IAttachment*>& Attive() {
  static std::set<Firebird::IAttachment*> attive;
  return attive;
}

void Registra(Firebird::IAttachment* a) {
  std::lock_guard lock(gAttivitaLock);
  Attive().insert(a);
}

void Cancella(Firebird::IAttachment* a) {
  std::lock_guard lock(gAttivitaLock);
  Attive().erase(a);
}


}  // namespace

Database::Database(std::string connectionString) : connectionString_(std::move(connectionString)) {}

Database::~Database() { DetachQuietly(); }

void Database::DetachQuietly() noexcept {
  if (!attachment_) return;
  try {
    Detach();
  } catch (const std::exception& e) {
    ServiceLog().warning(std::string("Database: detach failed: ") + e.what());
    // A failed Detach() put it back in the set; the interface is released
    // here, so the stop must never find it there again.
    Cancella(attachment_);
    attachment_->release();
    attachment_ = nullptr;
    serial_ = 0;
  }
}

Database::Database(Database&& other) noexcept
    : connectionString_(std::move(other.connectionString_)),
      params_(std::move(other.params_)),
      dialect_(other.dialect_),
      attachment_(std::exchange(other.attachment_, nullptr)),
      serial_(std::exchange(other.serial_, 0)),
      lastError_(std::move(other.lastError_)) {}

Database& Database::operator=(Database&& other) noexcept {
  if (this == &other) return *this;
  DetachQuietly();
  connectionString_ = std::move(other.connectionString_);
  params_ = std::move(other.params_);
  dialect_ = other.dialect_;
  attachment_ = std::exchange(other.attachment_, nullptr);
  serial_ = std::exchange(other.serial_, 0);
  lastError_ = std::move(other.lastError_);
  return *this;
}

void Database::SetCredentials(std::string_view user, std::string_view password) {
  params_ = {"user_name=" + std::string(user), "password=" + std::string(password)};
}

std::string Database::Param(std::string_view name) const {
  for (const std::string& line : params_) {
    auto eq = line.find('=');
    if (eq != std::string::npos && EqualsNoCase(Trim(std::string_view(line).substr(0, eq)), name))
      return std::string(line, eq + 1);
  }
  return {};
}

std::vector<unsigned char> Database::BuildDpb(bool create, int pageSize) const {
  return fb::Call([&] {
    auto* status = fb::Status();
    Firebird::IXpbBuilder* dpb = fb::Util()->getXpbBuilder(status, Firebird::IXpbBuilder::DPB, nullptr, 0);
    struct Release {
      Firebird::IXpbBuilder* b;
      ~Release() { b->dispose(); }
    } release{dpb};
    for (const std::string& line : params_) {
      if (Trim(line, true).empty()) continue;
      auto eq = line.find('=');
      std::string_view name = Trim(std::string_view(line).substr(0, eq));
      if (eq == std::string::npos) throw DbError("Connection parameter without value: \"" + std::string(name) + "\"");
      std::string value = line.substr(eq + 1);
      if (EqualsNoCase(name, "user_name")) {
        dpb->insertString(status, isc_dpb_user_name, value.c_str());
      } else if (EqualsNoCase(name, "password")) {
        dpb->insertString(status, isc_dpb_password, value.c_str());
      } else if (EqualsNoCase(name, "sql_role_name")) {
        dpb->insertString(status, isc_dpb_sql_role_name, value.c_str());
      } else {
        throw DbError("Unknown connection parameter \"" + std::string(name) + "\"");
      }
    }
    dpb->insertString(status, isc_dpb_lc_ctype, kConnectionCharset);
    dpb->insertInt(status, isc_dpb_sql_dialect, dialect_);
    dpb->insertInt(status, isc_dpb_connect_timeout, AttesaConnessione());
    if (create) dpb->insertInt(status, isc_dpb_page_size, pageSize);
    const unsigned char* buffer = dpb->getBuffer(status);
    return std::vector<unsigned char>(buffer, buffer + dpb->getBufferLength(status));
  });
}

std::string Database::ForClient(const std::string& connectionString) {
  if (connectionString.size() < 3 || connectionString[0] != '\\' || connectionString[1] != '\\')
    return connectionString;
  const std::string resto = connectionString.substr(2);
  const auto barra = resto.find('\\');
  if (barra == std::string::npos || barra == 0) return connectionString;
  return resto.substr(0, barra) + ":" + resto.substr(barra + 1);
}

std::string Database::NotAttachedText() const {
  return lastError_.empty() ? std::string("Database not attached") : "Database not attached: " + lastError_;
}

void Database::CancelOperationsInFlight() noexcept {
  std::lock_guard lock(gAttivitaLock);
  for (Firebird::IAttachment* a : Attive()) {
    try {
      fb::Call([&] { a->cancelOperation(fb::Status(), fb_cancel_raise); });
    } catch (...) {
      // Nothing running on it, or it is going away: nothing to cancel.
    }
  }
}

std::size_t Database::AttachmentsAttivi() noexcept {
  std::lock_guard lock(gAttivitaLock);
  return Attive().size();
}

bool Database::InAnnullabili() const noexcept {
  std::lock_guard lock(gAttivitaLock);
  return attachment_ != nullptr && Attive().count(attachment_) > 0;
}

void Database::Attach() {
  if (attachment_) throw DbError("Database already attached");
  std::vector<unsigned char> dpb = BuildDpb(false, 0);
  const std::string stringa = ForClient(connectionString_);
  const auto inizio = std::chrono::steady_clock::now();  // metrics hook
  try {
    attachment_ = fb::Call([&] {
      return fb::Dispatcher()->attachDatabase(fb::Status(), stringa.c_str(), static_cast<unsigned>(dpb.size()),
                                              dpb.data());
    });
  } catch (const std::exception& e) {
    misure::Attacco(std::chrono::steady_clock::now() - inizio, false);  // metrics hook
    lastError_ = e.what();
    throw;
  }
  misure::Attacco(std::chrono::steady_clock::now() - inizio, true);  // metrics hook
  lastError_.clear();
  serial_ = NextSerial();
  Registra(attachment_);
}

void Database::Create(int pageSize) {
  if (attachment_) throw DbError("Database already attached");
  std::vector<unsigned char> dpb = BuildDpb(true, pageSize);
  const std::string stringa = ForClient(connectionString_);
  try {
    attachment_ = fb::Call([&] {
      return fb::Dispatcher()->createDatabase(fb::Status(), stringa.c_str(), static_cast<unsigned>(dpb.size()),
                                              dpb.data());
    });
  } catch (const std::exception& e) {
    // The attach failure that led here says more than the create's.
    if (lastError_.empty()) lastError_ = e.what();
    throw;
  }
  lastError_.clear();
  serial_ = NextSerial();
  Registra(attachment_);
}

void Database::Detach() {
  if (!attachment_) return;
  Cancella(attachment_);
  // A successful detach releases the interface as well.
  try {
    fb::Call([&] { attachment_->detach(fb::Status()); });
  } catch (...) {
    Registra(attachment_);
    throw;
  }
  attachment_ = nullptr;
  serial_ = 0;
}

}  // namespace corvan
