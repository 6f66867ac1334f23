// The table that holds back password guessing, on a clock the test moves.

#include "api/LoginThrottle.h"

#include <gtest/gtest.h>

namespace corvan {
namespace {

using namespace std::chrono_literals;

// The throttle reads its time through the lambda over now_, so a test waits by adding to now_ and
// never sleeps.
class LoginThrottleTest : public ::testing::Test {
 protected:
  // Declared before throttle_: members are built in declaration order, so now_ holds its value
  // before the lambda that reads it is handed over.
  LoginThrottle::Clock::time_point now_ = LoginThrottle::Clock::time_point{} + 1000h;
  // The 4 is the most pairs the table may hold; the last test relies on it.
  LoginThrottle throttle_{[this] { return now_; }, 4};

  void Fail(const std::string& address, const std::string& name, int times = 1) {
    for (int i = 0; i < times; ++i) throttle_.Record(address, name, false);
  }
};

TEST_F(LoginThrottleTest, FromTheFifthFailureInARowTheBackOffDoublesFromOneSecondToFiveMinutes) {
  Fail("10.0.0.1", "mario", 4);
  EXPECT_EQ(throttle_.SecondsToWait("10.0.0.1", "mario"), 0) << "four failures are free";
  EXPECT_EQ(throttle_.Record("10.0.0.1", "mario", false), 1);
  EXPECT_EQ(throttle_.SecondsToWait("10.0.0.1", "MARIO"), 1) << "the name as the login compares it";
  EXPECT_EQ(throttle_.SecondsToWait("10.0.0.1", "luigi"), 0) << "other names are not held back";
  EXPECT_EQ(throttle_.SecondsToWait("10.0.0.2", "mario"), 0) << "nor other addresses";

  // Each failure after a back-off doubles it, up to 300 s.
  const long long expected[] = {2, 4, 8, 16, 32, 64, 128, 256, 300, 300};
  for (long long seconds : expected) {
    // Wait out exactly the current back-off, then fail once more: 1 s passes and the sixth failure
    // returns 2, the next 4. After 256 doubling would give 512, so 300 is returned, and again on
    // the following failure.
    now_ += std::chrono::seconds(throttle_.SecondsToWait("10.0.0.1", "mario"));
    EXPECT_EQ(throttle_.SecondsToWait("10.0.0.1", "mario"), 0);
    EXPECT_EQ(throttle_.Record("10.0.0.1", "Mario", false), seconds);
    EXPECT_EQ(throttle_.SecondsToWait("10.0.0.1", "mario"), seconds);
  }
  // Half a second of the 300 is left and is reported as 1, not 0.
  now_ += 299500ms;
  EXPECT_EQ(throttle_.SecondsToWait("10.0.0.1", "mario"), 1) << "rounded up";
}

TEST_F(LoginThrottleTest, ACorrectPasswordAfterTheBackOffClearsThePair) {
  Fail("10.0.0.1", "mario", 6);
  now_ += 2s;
  throttle_.Record("10.0.0.1", "mario", true);
  EXPECT_EQ(throttle_.SecondsToWait("10.0.0.1", "mario"), 0);
  EXPECT_EQ(throttle_.Size(), 0u);
  // Had the six earlier failures survived the success, these four would bring a new back-off.
  Fail("10.0.0.1", "mario", 4);
  EXPECT_EQ(throttle_.SecondsToWait("10.0.0.1", "mario"), 0) << "counting starts again";
}

TEST_F(LoginThrottleTest, TheTableIsBoundedAndItsEntriesExpire) {
  Fail("10.0.0.1", "a", 5);
  now_ += 1s;
  // Six pairs for four places: with a, b, c and d in, adding e and f forces entries out.
  for (const char* name : {"b", "c", "d", "e", "f"}) {
    Fail("10.0.0.9", name);
    now_ += 1s;
  }
  EXPECT_EQ(throttle_.Size(), 4u) << "the oldest failures made room";
  EXPECT_EQ(throttle_.SecondsToWait("10.0.0.1", "a"), 0);

  Fail("10.0.0.1", "g", 5);
  // Were the five failures still counted, the next would be a sixth and cost 2 s.
  now_ += LoginThrottle::kKeep + 2s;
  Fail("10.0.0.1", "g");
  EXPECT_EQ(throttle_.SecondsToWait("10.0.0.1", "g"), 0) << "an expired entry counts again from one";
  Fail("10.0.0.1", "h");
  EXPECT_EQ(throttle_.Size(), 2u) << "expired entries go when room is needed";
}

TEST(LoginThrottleText, RefusalText) {
  EXPECT_EQ(LoginThrottle::RefusalText(8), "Troppi tentativi di accesso: riprovare tra 8 secondi");
}

}  // namespace
}  // namespace corvan
