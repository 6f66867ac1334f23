#pragma once
// The transaction parameters of Firebird's parameter block 1..20, by name, so a
// set of them cannot be mistyped as bare numbers. Each stands for "isc_tpb_"
// followed by its name; the numeric value is Firebird's own code.

#include <set>

namespace corvan {

enum class Tpb : unsigned char {
  consistency = 1,
  concurrency = 2,
  shared = 3,
  protected_ = 4,
  exclusive = 5,
  wait = 6,
  nowait = 7,
  read = 8,
  write = 9,
  lock_read = 10,
  lock_write = 11,
  verb_time = 12,
  commit_time = 13,
  ignore_limbo = 14,
  read_committed = 15,
  autocommit = 16,
  rec_version = 17,
  no_rec_version = 18,
  restart_requests = 19,
  no_auto_undo = 20,
};

// Parameters are given to Firebird in increasing order of code, which is the
// order a std::set keeps.
using TpbSet = std::set<Tpb>;

}  // namespace corvan
