#include "db/Transaction.h"

#include <array>

#include "base/ServiceLog.h"
#include "db/Database.h"
#include "db/DbError.h"
#include "db/FbClient.h"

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

void CheckCode(int code) {
  if (code < 1 || code > 20)
    throw DbError("Transaction parameter code " + std::to_string(code) + " is outside 1..20");
}

}  // namespace

Transaction::Transaction(Database& db, const std::set<int>& codes) : db_(&db) { AddParams(codes); }

Transaction::~Transaction() {
  if (!handle_) return;
  try {
    Commit();
  } catch (const std::exception& e) {
    ServiceLog().warning(std::string("Transaction: commit on destruction failed: ") + e.what());
    try {
      Rollback();
    } catch (const std::exception& e2) {
      ServiceLog().warning(std::string("Transaction: rollback after a failed commit failed: ") + e2.what());
      handle_->release();
      handle_ = nullptr;
    }
  }
}

void Transaction::AddParams(const std::set<int>& codes) {
  if (handle_) throw DbError("Transaction parameters cannot change while the transaction is active");
  for (int code : codes) CheckCode(code);
  codes_.insert(codes.begin(), codes.end());
}

std::vector<std::string> Transaction::ParamNames() const {
  std::vector<std::string> names;
  for (int code : codes_) names.emplace_back(kNames[code]);
  return names;
}

std::string_view Transaction::ParamName(int code) {
  CheckCode(code);
  return kNames[code];
}

void Transaction::Start() {
  if (handle_) throw DbError("Transaction already active");
  Firebird::IAttachment* attachment = db_->Attachment();
  if (!attachment) throw DbError("Database not attached");
  handle_ = fb::Call([&] {
    auto* status = fb::Status();
    if (codes_.empty()) return attachment->startTransaction(status, 0, nullptr);
    Firebird::IXpbBuilder* tpb = fb::Util()->getXpbBuilder(status, Firebird::IXpbBuilder::TPB, nullptr, 0);
    struct Release {
      Firebird::IXpbBuilder* b;
      ~Release() { b->dispose(); }
    } release{tpb};
    // std::set iterates in increasing order, which is the order Firebird gets them.
    for (int code : codes_) tpb->insertTag(status, static_cast<unsigned char>(code));
    return attachment->startTransaction(status, tpb->getBufferLength(status), tpb->getBuffer(status));
  });
}

void Transaction::RequireActive() const {
  if (!handle_) throw DbError("Transaction not active");
}

void Transaction::Commit() {
  RequireActive();
  // commit() releases the interface when it succeeds.
  fb::Call([&] { handle_->commit(fb::Status()); });
  handle_ = nullptr;
}

void Transaction::CommitRetaining() {
  RequireActive();
  fb::Call([&] { handle_->commitRetaining(fb::Status()); });
}

void Transaction::Rollback() {
  RequireActive();
  fb::Call([&] { handle_->rollback(fb::Status()); });
  handle_ = nullptr;
}

void Transaction::RollbackRetaining() {
  RequireActive();
  fb::Call([&] { handle_->rollbackRetaining(fb::Status()); });
}

}  // namespace corvan
