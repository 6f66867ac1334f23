// The real executable keeps its attachments between requests: seen from the
// database's monitoring tables (the test and the service share the embedded
// engine's SuperClassic state), by the service's process id.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "support/ServizioSuDemo.h"

namespace corvan {
namespace {

using test::QueryText;
using namespace std::chrono_literals;

class ConnessioniTenuteTest : public test::ServizioSuDemo {
 protected:
  // The service's attachments to the user directory.
  int AttachmentsOfTheService() {
    Database directory = demo_.OpenUserDirectory();
    return std::stoi(QueryText(directory, "SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$SERVER_PID = " +
                                              std::to_string(svc_->Pid()) +
                                              " AND MON$ATTACHMENT_ID <> CURRENT_CONNECTION"));
  }
  template <class F>
  static bool Eventually(F f) {
    for (int i = 0; i < 200; ++i) {
      if (f()) return true;
      std::this_thread::sleep_for(100ms);
    }
    return f();
  }
};

class KeptFor2Seconds : public ConnessioniTenuteTest {
 protected:
  void SetUp() override {
    impostazioniAggiunte_ = "AttesaChiusuraConnessioni=2\r\n";
    ConnessioniTenuteTest::SetUp();
  }
};

class NotKept : public ConnessioniTenuteTest {
 protected:
  void SetUp() override {
    impostazioniAggiunte_ = "RiusoConnessioni=0\r\n";
    ConnessioniTenuteTest::SetUp();
  }
};

TEST_F(KeptFor2Seconds, AnAttachmentOutlivesTheRequestThenIsDetachedWhenIdleLongEnough) {
  Login();
  EXPECT_GE(AttachmentsOfTheService(), 1);
  EXPECT_TRUE(Eventually([&] { return AttachmentsOfTheService() == 0; }));
  Login();  // and a new one is made when needed
}

TEST_F(NotKept, WithReuseOffNoAttachmentOutlivesItsRequest) {
  Login();
  EXPECT_EQ(AttachmentsOfTheService(), 0);
}

TEST_F(ConnessioniTenuteTest, KilledAttachmentsAreNotHandedOutAgainAndTheNextRequestIsServed) {
  Login();
  ASSERT_GE(AttachmentsOfTheService(), 1);
  {
    Database directory = demo_.OpenUserDirectory();
    test::Exec(directory, "DELETE FROM MON$ATTACHMENTS WHERE MON$SERVER_PID = " + std::to_string(svc_->Pid()));
  }
  ASSERT_EQ(AttachmentsOfTheService(), 0);
  Login();
  EXPECT_GE(AttachmentsOfTheService(), 1);
}

TEST_F(ConnessioniTenuteTest, SighupReleasesEveryKeptAttachmentAndTheServiceGoesOn) {
  Login();
  ASSERT_GE(AttachmentsOfTheService(), 1);
  svc_->Signal(SIGHUP);
  EXPECT_TRUE(Eventually([&] { return AttachmentsOfTheService() == 0; }));
  Login();  // still serving, with a new attachment
  EXPECT_GE(AttachmentsOfTheService(), 1);
}

}  // namespace
}  // namespace corvan
