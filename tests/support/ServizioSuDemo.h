#pragma once
// The real executable on a terminal, on a fresh copy of the demo databases:
// started before each test, stopped with ESC after it (exit code 0 expected).
// For the route tests that check the service by its replies and by the rows
// it writes.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "support/DemoDatabases.h"
#include "support/HttpCall.h"
#include "support/ServiceProcess.h"

namespace corvan::test {

class ServizioSuDemo : public ::testing::Test {
 protected:
  using Json = nlohmann::ordered_json;

  void SetUp() override;
  void TearDown() override;

  HttpResult Post(const std::string& path, const Json& body, const std::string& type = "application/json");
  // Expects HTTP 200 with the service's JSON type; the reply parsed.
  Json PostJson(const std::string& path, const Json& body);
  // The same, with the demo user and company ("UtenteId" 1, "Ditta" DEMO)
  // added to the body.
  Json PostComeMario(const std::string& path, Json body);
  // Logs the demo user in (expects "Status" "1").
  void Login();
  // First column of the first row of `sql` on the company database.
  std::string Q(const std::string& sql);

  DemoDatabases demo_;
  // Lines added to the service's settings ("Name=value\r\n" each), set
  // before SetUp.
  std::string impostazioniAggiunte_;
  std::uint16_t port_ = 0;
  std::unique_ptr<ServiceProcess> svc_;
};

}  // namespace corvan::test
