#pragma once
// The transaction a component works in: either borrowed from its caller, who
// ends it, or the component's own. An own transaction is destroyed with this
// object, and so rolled back unless the component committed it.
//
// A borrowed transaction must outlive this object. Move-only.

#include <memory>

#include "db/Transaction.h"

namespace corvan {

class TransazioneInUso {
 public:
  static TransazioneInUso Prestata(Transaction& transaction) { return TransazioneInUso(&transaction, nullptr); }
  static TransazioneInUso Propria(std::unique_ptr<Transaction> transaction) {
    Transaction* t = transaction.get();
    return TransazioneInUso(t, std::move(transaction));
  }

  Transaction& operator*() const { return *transaction_; }
  Transaction* operator->() const { return transaction_; }
  Transaction* get() const { return transaction_; }
  bool Propria() const { return own_ != nullptr; }

 private:
  TransazioneInUso(Transaction* t, std::unique_ptr<Transaction> own) : own_(std::move(own)), transaction_(t) {}

  std::unique_ptr<Transaction> own_;
  Transaction* transaction_;
};

}  // namespace corvan
