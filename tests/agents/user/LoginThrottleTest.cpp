// The table that holds back password guessing, on a clock the test moves.

#include "agents/user/LoginThrottle.h"

#include <gtest/gtest.h>

namespace corvan {
namespace {

using namespace std::chrono_literals;

class LoginThrottleTest : public ::testing::Test {
 protected:
  // The throttle reads this member through the lambda below, so adding to it moves the throttle's
  // time at once and no test has to sleep. It is declared first because the throttle depends on
  // it.
  LoginThrottle::Clock::time_point now_ = LoginThrottle::Clock::time_point{} + 1000h;
  // The 4 bounds the table, so that a handful of entries is enough to make it overflow.
  LoginThrottle throttle_{[this] { return now_; }, 4};

  void Fail(const std::string& address, const std::string& name, int times = 1) {
    Fail(throttle_, address, name, times);
  }
  // For tests that build a throttle of their own, with the default bound or with a fresh state.
  // The wait that Record returns is dropped.
  static void Fail(LoginThrottle& throttle, const std::string& address, const std::string& name, int times = 1) {
    for (int i = 0; i < times; ++i) throttle.Record(address, name, false);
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
  // Each round waits out exactly the time announced and then fails once more. The fifth failure
  // gave 1 s, the sixth gives 2 and the thirteenth 256; the fourteenth would give 512 and is held
  // to 300. The pair reaches fifteen failures in all, below the twenty at which the name itself is
  // held.
  for (long long seconds : expected) {
    now_ += std::chrono::seconds(throttle_.SecondsToWait("10.0.0.1", "mario"));
    EXPECT_EQ(throttle_.SecondsToWait("10.0.0.1", "mario"), 0);
    EXPECT_EQ(throttle_.Record("10.0.0.1", "Mario", false), seconds);
    EXPECT_EQ(throttle_.SecondsToWait("10.0.0.1", "mario"), seconds);
  }
  // Half a second of the 300 is left. Rounding down would answer 0, which means free to try, while
  // the pair is still held.
  now_ += 299500ms;
  EXPECT_EQ(throttle_.SecondsToWait("10.0.0.1", "mario"), 1) << "rounded up";
}

TEST_F(LoginThrottleTest, ACorrectPasswordAfterTheBackOffClearsThePair) {
  Fail("10.0.0.1", "mario", 6);
  now_ += 2s;
  // The success removes the entry instead of setting its count to zero, hence the size of 0. Had
  // the six failures been kept, the next four would be held back.
  throttle_.Record("10.0.0.1", "mario", true);
  EXPECT_EQ(throttle_.SecondsToWait("10.0.0.1", "mario"), 0);
  EXPECT_EQ(throttle_.Size(), 0u);
  Fail("10.0.0.1", "mario", 4);
  EXPECT_EQ(throttle_.SecondsToWait("10.0.0.1", "mario"), 0) << "counting starts again";
}

TEST_F(LoginThrottleTest, TheTableIsBoundedAndItsEntriesExpire) {
  Fail("10.0.0.1", "a", 5);
  now_ += 1s;
  // With "a" this makes six pairs for four places. The clock moves after each failure, so their
  // ages differ and it is clear which ones are oldest.
  for (const char* name : {"b", "c", "d", "e", "f"}) {
    Fail("10.0.0.9", name);
    now_ += 1s;
  }
  EXPECT_EQ(throttle_.Size(), 4u) << "the oldest failures made room";
  EXPECT_EQ(throttle_.SecondsToWait("10.0.0.1", "a"), 0);

  Fail("10.0.0.1", "g", 5);
  // Without expiry the next failure of "g" would be its sixth and would bring a wait of 2 s.
  now_ += LoginThrottle::kKeep + 2s;
  Fail("10.0.0.1", "g");
  EXPECT_EQ(throttle_.SecondsToWait("10.0.0.1", "g"), 0) << "an expired entry counts again from one";
  Fail("10.0.0.1", "h");
  // Only "g", renewed just above, and "h" are left; the other old entries were dropped together
  // when "h" needed a place.
  EXPECT_EQ(throttle_.Size(), 2u) << "expired entries go when room is needed";
}

// Spellings of one name that the login's comparison cannot tell apart count
// as one name; any other text is a name of its own.
struct NameCase {
  const char* name;
  // A std::string and not a const char*, because one case holds a NUL that would end a C string
  // early.
  std::string userName;
  bool sameAsMario;
};
const NameCase kNameCases[] = {
    {"as_stored", "MARIO", true},
    {"lower_case", "mario", true},
    {"mixed_case", "MaRiO", true},
    {"one_trailing_blank", "mario ", true},
    {"two_trailing_blanks", "mario  ", true},
    {"many_trailing_blanks", "Mario" + std::string(200, ' '), true},
    {"leading_blank", " mario", false},
    {"blank_inside", "ma rio", false},
    {"trailing_tab", "mario\t", false},
    {"trailing_no_break_space", "mario\u00a0", false},
    {"trailing_nul", std::string("mario\0", 6), false},
    {"accented_letter", "mar\u00ecO", false},
};

TEST_F(LoginThrottleTest, SpellingsTheLoginCannotTellApartShareOnePairAndOneName) {
  for (const NameCase& c : kNameCases) {
    // A new throttle for each spelling, so that failures of one case do not count in the next.
    LoginThrottle throttle([this] { return now_; });
    Fail(throttle, "10.0.0.1", "mario", 4);
    // Four failures of "mario" are already counted. A spelling taken as the same name makes the
    // fifth and gets 1 s; any other starts at one and gets 0.
    EXPECT_EQ(throttle.Record("10.0.0.1", c.userName, false), c.sameAsMario ? 1 : 0) << c.name;
    EXPECT_EQ(throttle.SecondsToWait("10.0.0.1", c.userName), c.sameAsMario ? 1 : 0) << c.name;
    EXPECT_EQ(throttle.SecondsToWait("10.0.0.1", "MARIO"), c.sameAsMario ? 1 : 0) << c.name;
    EXPECT_EQ(throttle.Size(), c.sameAsMario ? 1u : 2u) << c.name;
    EXPECT_EQ(throttle.NamesSize(), c.sameAsMario ? 1u : 2u) << c.name;
  }
}

TEST_F(LoginThrottleTest, TwentyFailuresOfOneNameFromAnyAddressesHoldItEverywhereUpToAMinute) {
  // Uses the default bound, since the four places of throttle_ could not hold the many addresses
  // used here.
  LoginThrottle throttle([this] { return now_; });
  // One failure from each address, so that no pair is ever held back.
  int address = 0;
  auto next = [&address] { return "10.0.1." + std::to_string(++address); };
  // Nineteen failures in two spellings, which must add up as one name for the next one to be the
  // twentieth.
  for (int i = 1; i < LoginThrottle::kNameFreeFailures; ++i)
    ASSERT_EQ(throttle.Record(next(), i % 2 ? "mario" : "MARIO ", false), 0) << "failure " << i << " is free";
  EXPECT_EQ(throttle.SecondsToWait("10.0.2.1", "mario"), 0);
  EXPECT_EQ(throttle.Record(next(), "Mario", false), 1) << "the twentieth";
  EXPECT_EQ(throttle.SecondsToWait("10.0.2.1", "mario"), 1) << "an address that never tried";
  EXPECT_EQ(throttle.SecondsToWait("10.0.2.1", "luigi"), 0) << "other names are not held back";

  const long long expected[] = {2, 4, 8, 16, 32, 60, 60, 60};
  // The same doubling as for a pair, but held to 60 s: after 32 the next step would be 64. The
  // waits add up to about four minutes, so no failure drops out of the fifteen-minute window on
  // the way.
  for (long long seconds : expected) {
    now_ += std::chrono::seconds(throttle.SecondsToWait("10.0.2.1", "mario"));
    EXPECT_EQ(throttle.SecondsToWait("10.0.2.1", "mario"), 0);
    EXPECT_EQ(throttle.Record(next(), "mario", false), seconds);
    EXPECT_EQ(throttle.SecondsToWait("10.0.2.1", "mario"), seconds);
  }
  // A correct password clears its own pair only: the name stays held.
  now_ += 60s;
  throttle.Record("10.0.3.1", "mario", true);
  EXPECT_EQ(throttle.Record(next(), "mario", false), 60);
  EXPECT_EQ(throttle.SecondsToWait("10.0.3.1", "mario"), 60);
}

TEST_F(LoginThrottleTest, ANamesFailuresCountForFifteenMinutes) {
  LoginThrottle throttle([this] { return now_; });
  Fail(throttle, "10.0.1.1", "mario", 2);  // two addresses of four tries each: no pair is held
  Fail(throttle, "10.0.1.2", "mario", 2);
  // One second before the first four failures leave the window: 4 + 15 + 1 makes twenty.
  now_ += LoginThrottle::kNameWindow - 1s;
  for (int i = 0; i < 15; ++i) Fail(throttle, "10.0.2." + std::to_string(i), "mario", 1);
  EXPECT_EQ(throttle.Record("10.0.3.1", "mario", false), 1) << "twenty within fifteen minutes";

  LoginThrottle later([this] { return now_; });
  Fail(later, "10.0.1.1", "mario", 2);
  Fail(later, "10.0.1.2", "mario", 2);
  // With the full window gone the first four no longer count, leaving 15 + 1 = 16, below the
  // limit. The end of the window is therefore exclusive.
  now_ += LoginThrottle::kNameWindow;
  for (int i = 0; i < 15; ++i) Fail(later, "10.0.2." + std::to_string(i), "mario", 1);
  EXPECT_EQ(later.Record("10.0.3.1", "mario", false), 0) << "the first four are out of the window";
  EXPECT_EQ(later.SecondsToWait("10.0.3.2", "mario"), 0);
}

TEST_F(LoginThrottleTest, NamesSentOnceCannotPushOutANameBeingGuessed) {
  Fail("10.0.1.1", "mario", 1);
  // Together with the failure above this makes nineteen, one short of the limit.
  for (int i = 0; i < LoginThrottle::kNameFreeFailures - 2; ++i) Fail("10.0.2." + std::to_string(i), "mario");
  // Every one of these names is more recent than mario, so dropping the oldest name would lose its
  // count. The name with more failures has to be kept instead.
  for (int i = 0; i < 10; ++i) {
    now_ += 1s;
    Fail("10.0.9.9", "altro" + std::to_string(i));
  }
  EXPECT_EQ(throttle_.NamesSize(), 4u);
  now_ += 1s;
  EXPECT_EQ(throttle_.Record("10.0.3.1", "mario", false), 1) << "mario's count was kept";
}

TEST(LoginThrottleText, RefusalText) {
  EXPECT_EQ(LoginThrottle::RefusalText(8), "Troppi tentativi di accesso: riprovare tra 8 secondi");
}

}  // namespace
}  // namespace corvan
