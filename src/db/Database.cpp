#include "db/Database.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "base/Metrics.h"
#include "base/ServiceSettings.h"
#include "base/ServiceLog.h"
#include "base/CaseInsensitive.h"
#include "db/pool/AttachmentPool.h"
#include "db/DbError.h"
#include "db/FbClient.h"
#include "db/OperationDeadline.h"
#include "db/pool/StatementCache.h"
#include "base/Text.h"

namespace corvan {

namespace {

// Connection character set: every text crosses the wire as UTF-8.
constexpr const char* kConnectionCharset = "UTF8";

// The first serial is 1, which leaves 0 to mean no attachment. The atomic increment keeps serials
// distinct across threads.
std::uint64_t NextSerial() {
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

// Seconds an attach may take before it fails: the setting, and never beyond
// the time left to the request's deadline (at least one second).
int AttesaConnessione(const ServiceSettings& settings) {
  int secondi = Database::AttesaConnessioneDa(settings);
  if (const auto resta = OperationDeadline::Rimanente())
    secondi = std::clamp(static_cast<int>((resta->count() + 999) / 1000), 1, secondi);
  return secondi;
}

// The attachments of the process, for cancelling what they run, each with
// whether a request (under its deadline) holds it. An attachment leaves the
// set, under the lock, before it is detached, so every one found here under
// the lock is alive.
std::mutex gAttivitaLock;
std::condition_variable gUscita;  // an attachment left the set
std::map<Firebird::IAttachment*, bool>& Attive() {
  static std::map<Firebird::IAttachment*, bool> attive;
  return attive;
}
// Those of them the stop has closed on the client side.
std::set<Firebird::IAttachment*>& ChiusePerArresto() {
  static std::set<Firebird::IAttachment*> chiuse;
  return chiuse;
}

void Annulla(Firebird::IAttachment* a, int modo) noexcept {
  try {
    fb::Call([&] { a->cancelOperation(fb::Status(), modo); });
  } catch (...) {
    // Nothing running on it, or it is going away: nothing to cancel.
  }
}


}  // namespace

Database::Database() = default;

Database::Database(std::string connectionString) : connectionString_(std::move(connectionString)) {}

void Database::Registra() noexcept {
  sorveglianza_ = OperationDeadline::Sorveglia(attachment_);
  std::lock_guard lock(gAttivitaLock);
  Attive()[attachment_] = sorveglianza_ != 0;
}

void Database::Cancella() noexcept {
  OperationDeadline::Lascia(std::exchange(sorveglianza_, 0), attachment_);
  {
    std::lock_guard lock(gAttivitaLock);
    Attive().erase(attachment_);
    ChiusePerArresto().erase(attachment_);
  }
  gUscita.notify_all();
}

void Database::ChiudiSeScaduta() noexcept {
  // Past the request's deadline the server may not answer: closed on this
  // side first, a detach cannot wait for it (the server rolls back).
  if (attachment_ && OperationDeadline::Scaduta()) Annulla(attachment_, fb_cancel_abort);
}

Database::~Database() { DetachQuietly(); }

void Database::DetachQuietly() noexcept {
  if (!attachment_) return;
  if (pool_ && openTransactions_ > 0) {
    // A transaction of this object is still open on it: never kept.
    DropAttachment();
    return;
  }
  try {
    Detach();
  } catch (const std::exception& e) {
    ServiceLog().warning(std::string("Database: detach failed: ") + e.what());
    // A failed Detach() put it back in the set; the interface is released
    // here, so the stop must never find it there again.
    Cancella();
    if (statements_) statements_->FreeAll();
    statements_.reset();
    attachment_->release();
    attachment_ = nullptr;
    serial_ = 0;
  }
}

void Database::DropAttachment() noexcept {
  if (!attachment_) return;
  Cancella();
  ChiudiSeScaduta();
  if (pool_) {
    // Its statements are freed with it.
    std::exchange(pool_, nullptr)->Give(std::exchange(attachment_, nullptr), false, std::move(statements_));
  } else {
    if (statements_) statements_->FreeAll();
    statements_.reset();
    try {
      fb::Call([&] { attachment_->detach(fb::Status()); });
    } catch (const std::exception& e) {
      ServiceLog().warning(std::string("Database: detach failed: ") + e.what());
      attachment_->release();
    }
    attachment_ = nullptr;
  }
  serial_ = 0;
  openTransactions_ = 0;
}

Database::Database(Database&& other) noexcept
    : connectionString_(std::move(other.connectionString_)),
      params_(std::move(other.params_)),
      dialect_(other.dialect_),
      attachment_(std::exchange(other.attachment_, nullptr)),
      pool_(std::exchange(other.pool_, nullptr)),
      usePool_(other.usePool_),
      poolShare_(other.poolShare_),
      reused_(std::exchange(other.reused_, false)),
      anyTransaction_(std::exchange(other.anyTransaction_, false)),
      broken_(std::exchange(other.broken_, false)),
      openTransactions_(std::exchange(other.openTransactions_, 0)),
      faultsAtAttach_(other.faultsAtAttach_),
      serial_(std::exchange(other.serial_, 0)),
      sorveglianza_(std::exchange(other.sorveglianza_, 0)),
      statements_(std::move(other.statements_)),
      lastError_(std::move(other.lastError_)) {}

Database& Database::operator=(Database&& other) noexcept {
  if (this == &other) return *this;
  DetachQuietly();
  connectionString_ = std::move(other.connectionString_);
  params_ = std::move(other.params_);
  dialect_ = other.dialect_;
  attachment_ = std::exchange(other.attachment_, nullptr);
  pool_ = std::exchange(other.pool_, nullptr);
  usePool_ = other.usePool_;
  poolShare_ = other.poolShare_;
  reused_ = std::exchange(other.reused_, false);
  anyTransaction_ = std::exchange(other.anyTransaction_, false);
  broken_ = std::exchange(other.broken_, false);
  openTransactions_ = std::exchange(other.openTransactions_, 0);
  faultsAtAttach_ = other.faultsAtAttach_;
  serial_ = std::exchange(other.serial_, 0);
  sorveglianza_ = std::exchange(other.sorveglianza_, 0);
  statements_ = std::move(other.statements_);
  lastError_ = std::move(other.lastError_);
  return *this;
}

void Database::SetCredentials(std::string_view user, std::string_view password) {
  // Replaces the whole list, so a role set earlier is gone too.
  params_ = {"user_name=" + std::string(user), "password=" + std::string(password)};
}

// The first line with a matching name wins, whatever its letter case. The value is all that
// follows the first equals sign, blanks included: password=a=b gives a=b. An absent name gives an
// empty string.
std::string Database::Param(std::string_view name) const {
  for (const std::string& line : params_) {
    auto eq = line.find('=');
    if (eq != std::string::npos && EqualsNoCase(Trim(std::string_view(line).substr(0, eq)), name))
      return std::string(line, eq + 1);
  }
  return {};
}

std::vector<unsigned char> Database::BuildDpb(bool create, int pageSize, int connectTimeout) const {
  return fb::Call([&] {
    auto* status = fb::Status();
    Firebird::IXpbBuilder* dpb = fb::Util()->getXpbBuilder(status, Firebird::IXpbBuilder::DPB, nullptr, 0);
    struct Release {
      Firebird::IXpbBuilder* b;
      // Runs on every way out, including the throws for a bad parameter line.
      ~Release() { b->dispose(); }
    } release{dpb};
    for (const std::string& line : params_) {
      if (Trim(line, true).empty()) continue;
      auto eq = line.find('=');
      // With no equals sign, eq is npos and substr takes the whole line, so the error below can
      // still name it.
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
    dpb->insertInt(status, isc_dpb_connect_timeout, connectTimeout);
    if (create) dpb->insertInt(status, isc_dpb_page_size, pageSize);
    const unsigned char* buffer = dpb->getBuffer(status);
    // Copied because the buffer belongs to the builder, which is disposed as this returns.
    return std::vector<unsigned char>(buffer, buffer + dpb->getBufferLength(status));
  });
}

// Turns a UNC-style name into the server:path form: \\srv\C:\dati\a.fdb becomes srv:C:\dati\a.fdb.
// A name without the two leading backslashes, with an empty server or with nothing to split after
// it comes back unchanged.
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
  std::unique_lock lock(gAttivitaLock);
  for (const auto& [a, richiesta] : Attive()) Annulla(a, fb_cancel_raise);
  // A server that does not answer never ends them: those that requests still
  // hold a moment later are closed on this side, which frees their threads.
  auto tenute = [] {
    return std::any_of(Attive().begin(), Attive().end(), [](const auto& voce) { return voce.second; });
  };
  gUscita.wait_for(lock, kAttesaChiusura, [&] { return !tenute(); });
  for (const auto& [a, richiesta] : Attive()) {
    if (!richiesta) continue;
    Annulla(a, fb_cancel_abort);
    ChiusePerArresto().insert(a);
  }
}

int Database::AttesaConnessioneDa(const ServiceSettings& settings) {
  constexpr long long kPredefinita = 10;
  const long long secondi = settings.Integer("AttesaConnessione", kPredefinita);
  return secondi > 0 && secondi <= 3600 ? static_cast<int>(secondi) : static_cast<int>(kPredefinita);
}

std::size_t Database::ActiveAttachments() noexcept {
  std::lock_guard lock(gAttivitaLock);
  return Attive().size();
}

bool Database::InAnnullabili() const noexcept {
  std::lock_guard lock(gAttivitaLock);
  return attachment_ != nullptr && Attive().count(attachment_) > 0;
}

void Database::Attach() {
  if (attachment_) throw DbError("Database already attached");
  const auto inizio = std::chrono::steady_clock::now();  // metrics hook
  try {
    Obtain(false);
  } catch (const std::exception& e) {
    metrics::Attachment(std::chrono::steady_clock::now() - inizio, false);  // metrics hook
    lastError_ = e.what();
    throw;
  }
  metrics::Attachment(std::chrono::steady_clock::now() - inizio, true);  // metrics hook
  lastError_.clear();
}

void Database::Obtain(bool fresh) {
  OperationDeadline::Verifica();
  const ServiceSettings settings = ServiceSettings::Read();
  const std::string stringa = ForClient(connectionString_);
  auto open = [&] {
    const std::vector<unsigned char> dpb = BuildDpb(false, 0, AttesaConnessione(settings));
    return fb::Call([&] {
      return fb::Dispatcher()->attachDatabase(fb::Status(), stringa.c_str(), static_cast<unsigned>(dpb.size()),
                                              dpb.data());
    });
  };
  AttachmentPool& pool = AttachmentPool::Global();
  const AttachmentPool::Limits limits = AttachmentPool::LimitsFrom(settings);
  reused_ = false;
  std::unique_ptr<StatementCache> kept;
  if (usePool_ && pool.SwitchedOn() && AttachmentPool::EnabledIn(settings)) {
    pool.SetLimits(limits);
    attachment_ = pool.Take(
        AttachmentPool::MakeKey(stringa, Param("user_name"), Param("password"), Param("sql_role_name"), dialect_),
        open, fresh, &reused_, &kept, poolShare_);
    pool_ = &pool;
  } else {
    attachment_ = open();
    pool_ = nullptr;
  }
  // Prepared statements hold the server's locks on what they use (a DROP
  // waits for them): kept no longer than an idle attachment.
  statements_ = kept ? std::move(kept) : std::make_unique<StatementCache>(limits.idle);
  statements_->SetMaxAge(limits.idle);
  anyTransaction_ = false;
  broken_ = false;
  openTransactions_ = 0;
  faultsAtAttach_ = fb::AttachmentFaultsOnThisThread();
  serial_ = NextSerial();
  Registra();
}

bool Database::RenewAfterConnectionError(const DbError& error) {
  if (!pool_ || !reused_ || anyTransaction_ || openTransactions_ > 0 || !error.IsConnectionError()) return false;
  {
    // Closed by the stop, not lost: no new attach for a request being ended.
    std::lock_guard lock(gAttivitaLock);
    if (ChiusePerArresto().count(attachment_)) return false;
  }
  ServiceLog().information("Database: a kept attachment had lost its connection; a fresh one takes its place");
  DropAttachment();
  try {
    Obtain(true);
  } catch (const std::exception& e) {
    lastError_ = e.what();
    throw;
  }
  return true;
}

void Database::TransactionStarted() noexcept {
  // Stays set when the transaction ends; only a new attachment clears it.
  anyTransaction_ = true;
  ++openTransactions_;
}

void Database::TransactionEnded() noexcept {
  // DropAttachment resets the count, so an end reported after it must not take the count below
  // zero.
  if (openTransactions_ > 0) --openTransactions_;
}

void Database::Create(int pageSize) {
  if (attachment_) throw DbError("Database already attached");
  OperationDeadline::Verifica();
  std::vector<unsigned char> dpb = BuildDpb(true, pageSize, AttesaConnessione(ServiceSettings::Read()));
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
  pool_ = nullptr;
  statements_ = std::make_unique<StatementCache>(AttachmentPool::Limits{}.idle);
  reused_ = anyTransaction_ = broken_ = false;
  openTransactions_ = 0;
  serial_ = NextSerial();
  Registra();
}

void Database::Detach() {
  if (!attachment_) return;
  if (pool_) {
    if (openTransactions_ > 0)
      throw DbError("cannot disconnect database with open transactions (" + std::to_string(openTransactions_) +
                    " active)");
    // Back to the pool, which keeps it for the next request unless this one
    // met a connection error or a cancel on this thread, left it broken, or
    // ran past its deadline.
    const bool healthy = !broken_ && fb::AttachmentFaultsOnThisThread() == faultsAtAttach_ &&
                         !OperationDeadline::Scaduta();
    Cancella();
    if (!healthy) ChiudiSeScaduta();
    std::exchange(pool_, nullptr)->Give(std::exchange(attachment_, nullptr), healthy, std::move(statements_));
    serial_ = 0;
    return;
  }
  Cancella();
  ChiudiSeScaduta();
  // Children before the parent: the kept statements are freed first.
  if (statements_) statements_->FreeAll();
  // A successful detach releases the interface as well.
  try {
    fb::Call([&] { attachment_->detach(fb::Status()); });
  } catch (...) {
    Registra();
    statements_ = std::make_unique<StatementCache>(AttachmentPool::Limits{}.idle);
    throw;
  }
  statements_.reset();
  attachment_ = nullptr;
  serial_ = 0;
  openTransactions_ = 0;
}

}  // namespace corvan
