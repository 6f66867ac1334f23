/*
 * Keeps the status codes beside the message and answers questions about the failure by searching
 * the whole code list, so a cause that is listed after the primary code still counts.
 */
#include "db/DbError.h"

#include <algorithm>

#include <firebird/Interface.h>

namespace corvan {

DbError::DbError(const std::string& message, std::vector<std::intptr_t> codes)
    : std::runtime_error(message), codes_(std::move(codes)) {}

bool DbError::HasCode(std::intptr_t code) const {
  return std::find(codes_.begin(), codes_.end(), code) != codes_.end();
}

bool DbError::IsLockConflict() const {
  return HasCode(kLockConflict) || HasCode(kUpdateConflict) || HasCode(kDeadlock);
}

bool DbError::IsConnectionError() const {
  static constexpr std::intptr_t kConnectionErrors[] = {
      isc_network_error, isc_net_read_err,   isc_net_write_err, isc_conn_lost,     isc_lost_db_connection,
      isc_shutdown,      isc_att_shutdown,   isc_shutinprog,    isc_bad_db_handle, isc_net_connect_err,
      isc_net_lookup_err, isc_connect_reject, isc_io_error,     isc_unavailable,
  };
  // One match is enough; an error with no codes, as the layer raises itself, gives false.
  for (std::intptr_t code : kConnectionErrors)
    if (HasCode(code)) return true;
  return false;
}

}  // namespace corvan
