#pragma once
// The direct side of the benchmarks: a bare attachment on the database layer,
// as SYSDBA, with nothing of the service's connection rules.

#include <string>

#include "db/archivio/AdminCredentials.h"
#include "db/Database.h"

namespace corvan::bench {

inline Database Attach(const std::string& file) {
  Database db(file);
  db.SetCredentials(kAdminUser, AdminPassword());
  db.Attach();
  return db;
}

}  // namespace corvan::bench
