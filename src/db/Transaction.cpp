#include "db/Transaction.h"

#include <array>

#include "base/ServiceSettings.h"
#include "base/ServiceLog.h"
#include "db/Database.h"
#include "db/DbError.h"
#include "db/FbClient.h"
#include "db/OperationDeadline.h"

namespace corvan {

namespace {

// Names of the transaction parameter codes 1..20, by code.
constexpr std::array<std::string_view, 21> kNames = {
    "",
    "isc_tpb_consistency",
    "isc_tpb_concurrency",
    "isc_tpb_shared",
    "isc_tpb_protected",
    "isc_tpb_exclusive",
    "isc_tpb_wait",
    "isc_tpb_nowait",
    "isc_tpb_read",
    "isc_tpb_write",
    "isc_tpb_lock_read",
    "isc_tpb_lock_write",
    "isc_tpb_verb_time",
    "isc_tpb_commit_time",
    "isc_tpb_ignore_limbo",
    "isc_tpb_read_committed",
    "isc_tpb_autocommit",
    "isc_tpb_rec_version",
    "isc_tpb_no_rec_version",
    "isc_tpb_restart_requests",
    "isc_tpb_no_auto_undo",
};

// Firebird's isc_tpb_lock_timeout, which carries a value.
constexpr unsigned char kTpbLockTimeout = 21;

void CheckCode(Tpb tpb) {
  const int code = static_cast<int>(tpb);
  if (code < 1 || code > 20)
    throw DbError("Transaction parameter code " + std::to_string(code) + " is outside 1..20");
}

}  // namespace

int AttesaBlocchiPredefinita() { return Transaction::AttesaBlocchiDa(ServiceSettings::Read()); }

int Transaction::AttesaBlocchiDa(const ServiceSettings& settings) {
  constexpr long long kPredefinita = 10;
  const long long secondi = settings.Integer("AttesaBlocchi", kPredefinita);
  return secondi >= 1 && secondi <= 32767 ? static_cast<int>(secondi) : static_cast<int>(kPredefinita);
}

Transaction::Transaction(Database& db, const TpbSet& codes) : db_(&db) { AddParams(codes); }

// Only an explicit commit keeps work: whatever is still pending here is undone.
Transaction::~Transaction() {
  if (!handle_) return;
  try {
    Rollback();
  } catch (const std::exception& e) {
    ServiceLog().warning(std::string("Transaction: rollback on destruction failed: ") + e.what());
    Abandon();
  } catch (...) {
    Abandon();
  }
}

void Transaction::Abandon() noexcept {
  // The attachment ends the transaction when it goes, so it must not be kept
  // for another request; the interface is ours.
  db_->MarkBroken();
  db_->TransactionEnded();
  handle_->release();
  handle_ = nullptr;
}

void Transaction::AddParams(const TpbSet& codes) {
  if (handle_) throw DbError("Transaction parameters cannot change while the transaction is active");
  for (Tpb code : codes) CheckCode(code);
  codes_.insert(codes.begin(), codes.end());
}

void Transaction::SetLockTimeout(int seconds) {
  if (handle_) throw DbError("Transaction parameters cannot change while the transaction is active");
  if (seconds < 1 || seconds > 32767)
    throw DbError("Lock time-out " + std::to_string(seconds) + " is outside 1..32767 seconds");
  lockTimeout_ = seconds;
}

std::vector<std::string> Transaction::ParamNames() const {
  std::vector<std::string> names;
  for (Tpb code : codes_) names.emplace_back(kNames[static_cast<int>(code)]);
  if (lockTimeout_ > 0) names.emplace_back("isc_tpb_lock_timeout");
  return names;
}

std::string_view Transaction::ParamName(Tpb code) {
  CheckCode(code);
  return kNames[static_cast<int>(code)];
}

void Transaction::Start() {
  if (handle_) throw DbError("Transaction already active");
  if (!db_->Attachment()) throw DbError(db_->NotAttachedText());
  OperationDeadline::Verifica();
  // No transaction waits for a lock without bound: one that waits gets the
  // default time-out unless its owner chose one.
  const int attesa = codes_.count(Tpb::nowait) ? lockTimeout_ : (lockTimeout_ > 0 ? lockTimeout_ : AttesaBlocchiPredefinita());
  auto start = [&] {
    Firebird::IAttachment* attachment = db_->Attachment();
    return fb::Call([&] {
      auto* status = fb::Status();
      Firebird::IXpbBuilder* tpb = fb::Util()->getXpbBuilder(status, Firebird::IXpbBuilder::TPB, nullptr, 0);
      struct Release {
        Firebird::IXpbBuilder* b;
        ~Release() { b->dispose(); }
      } release{tpb};
      // std::set iterates in increasing order, which is the order Firebird gets them.
      for (Tpb code : codes_) tpb->insertTag(status, static_cast<unsigned char>(code));
      if (attesa > 0) tpb->insertInt(status, kTpbLockTimeout, attesa);
      return attachment->startTransaction(status, tpb->getBufferLength(status), tpb->getBuffer(status));
    });
  };
  try {
    handle_ = start();
  } catch (const DbError& e) {
    // A kept attachment that lost its connection while idle: nothing has run
    // on it for this request, so a fresh one takes its place once.
    if (!db_->RenewAfterConnectionError(e)) throw;
    handle_ = start();
  }
  db_->TransactionStarted();
}

void Transaction::RequireActive() const {
  if (!handle_) throw DbError("Transaction not active");
}

void Transaction::Commit() {
  RequireActive();
  const OperationDeadline::Conferma conferma;
  // commit() releases the interface when it succeeds.
  fb::Call([&] { handle_->commit(fb::Status()); });
  handle_ = nullptr;
  db_->TransactionEnded();
}

void Transaction::CommitRetaining() {
  RequireActive();
  const OperationDeadline::Conferma conferma;
  fb::Call([&] { handle_->commitRetaining(fb::Status()); });
}

void Transaction::Rollback() {
  RequireActive();
  fb::Call([&] { handle_->rollback(fb::Status()); });
  handle_ = nullptr;
  db_->TransactionEnded();
}

void Transaction::RollbackRetaining() {
  RequireActive();
  fb::Call([&] { handle_->rollbackRetaining(fb::Status()); });
}

}  // namespace corvan
