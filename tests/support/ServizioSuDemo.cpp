/*
 * Each test gets a service process of its own. SetUp writes the settings, starts the process and
 * keeps the port it announces; the post helpers send JSON to that port, and TearDown types ESC and
 * expects exit code 0.
 */
#include "support/ServizioSuDemo.h"

namespace corvan::test {

void ServizioSuDemo::SetUp() {
  // Any free port, read from what the service prints.
  svc_ = std::make_unique<ServiceProcess>("[CONFIG]\r\nPorta=0\r\nPercorsoDatabase=" + demo_.UserDirectoryFile() +
                                          "\r\n" + impostazioniAggiunte_);
  svc_->StartOnTerminal();
  port_ = svc_->ListeningPort();
  // After a fatal failure here gtest skips the test body but still calls TearDown, which finds
  // svc_ set and types ESC.
  ASSERT_NE(port_, 0) << svc_->Output();
  ASSERT_TRUE(svc_->WaitForOutput("Press ESC")) << svc_->Output();
}

void ServizioSuDemo::TearDown() {
  if (!svc_) return;  // skipped before the start
  svc_->Type("\x1b");
  EXPECT_EQ(svc_->WaitForExit(), 0);
}

HttpResult ServizioSuDemo::Post(const std::string& path, const Json& body, const std::string& type) {
  return HttpPost(port_, path, body.dump(), "application/json", type);
}

ServizioSuDemo::Json ServizioSuDemo::PostJson(const std::string& path, const Json& body) {
  auto r = Post(path, body);
  EXPECT_EQ(r.status, 200) << path << " " << r.reason;
  EXPECT_EQ(r.contentType, "application/json;charset=utf-8");
  return r.Json();
}

ServizioSuDemo::Json ServizioSuDemo::PostComeMario(const std::string& path, Json body) {
  // The body is a copy: a UtenteId or Ditta already in it is overwritten there, not in the
  // caller's object.
  body["UtenteId"] = 1;
  body["Ditta"] = "DEMO";
  return PostJson(path, body);
}

void ServizioSuDemo::Login() {
  ASSERT_EQ(Post("/user/login", Json{{"Utente", "mario"}, {"Password", "mario"}}).Json()["Status"], "1");
}

std::string ServizioSuDemo::Q(const std::string& sql) {
  Database company = demo_.OpenCompany();
  return QueryText(company, sql);
}

}  // namespace corvan::test
