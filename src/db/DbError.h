#pragma once
// The one exception type of the db layer. Every failure reported by fbclient
// leaves this layer as a DbError whose what() is Firebird's own message text,
// unchanged (several lines joined by "\n", as IUtil::formatStatus gives them):
// the warehouse operations pass that text on to the terminal. Failures the layer
// finds itself (an unknown parameter name, no current row, ...) are DbErrors too,
// with no Firebird code.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvan {

class DbError : public std::runtime_error {
 public:
  // Firebird error codes that callers test for (values of isc_lock_conflict,
  // isc_update_conflict and isc_deadlock).
  static constexpr std::intptr_t kLockConflict = 335544345;
  static constexpr std::intptr_t kUpdateConflict = 335544451;
  static constexpr std::intptr_t kDeadlock = 335544336;

  // `codes` are the ISC codes of the status vector in order, the primary first.
  explicit DbError(const std::string& message, std::vector<std::intptr_t> codes = {});

  // The primary ISC code; 0 for a failure raised by this layer itself.
  std::intptr_t Code() const { return codes_.empty() ? 0 : codes_.front(); }
  // True when `code` appears anywhere in the status vector.
  bool HasCode(std::intptr_t code) const;
  const std::vector<std::intptr_t>& Codes() const { return codes_; }

  // True when the statement met a row locked or changed by a concurrent
  // transaction (what a no-wait transaction reports at once).
  bool IsLockConflict() const;
  // True for the errors after which an attachment is no use: connection lost
  // or refused, database or attachment shut down (killed from another
  // connection included), a network read or write failed.
  bool IsConnectionError() const;

 private:
  std::vector<std::intptr_t> codes_;
};

}  // namespace corvan
