/*
 * Checks that a demo copy stands on its own: ServiceFolder() names its folder, user 1's parameters
 * hold the copied company path, and the company database has article ART001 exactly once.
 */
#include "support/DemoDatabases.h"

#include <gtest/gtest.h>

#include "base/ExePath.h"

namespace corvan::test {
namespace {

TEST(DemoDatabasesTest, CopiesPointAtThemselves) {
  DemoDatabases demo;
  EXPECT_EQ(ServiceFolder(), demo.Folder());
  Database users = demo.OpenUserDirectory();
  std::string pelk = QueryText(users, "SELECT PELK FROM UTENTI WHERE CODICE = 1");
  EXPECT_NE(pelk.find("Archivio=" + demo.CompanyFile()), std::string::npos) << pelk;
  Database company = demo.OpenCompany();
  EXPECT_EQ(QueryText(company, "SELECT COUNT(*) FROM ANAMAG WHERE CODICE = 'ART001'"), "1");
}

}  // namespace
}  // namespace corvan::test
