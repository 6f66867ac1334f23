// The error guard around start-up: whatever a step throws, the very first
// steps included, ends in the console error line and a result, never in
// std::terminate.

#include <gtest/gtest.h>

#include <sstream>
#include <system_error>

#include "app/Service.h"

namespace corvan {
namespace {

struct NotAStdError {};

TEST(GuardiaAvvioTest, AFailingFirstStepPrintsTheErrorLineAndReportsTheFailure) {
  std::ostringstream out;
  EXPECT_FALSE(EseguiConGuardia(out, [] {
    throw std::system_error(EPERM, std::generic_category(), "Cannot block the stop signals");
  }));
  EXPECT_EQ(out.str(), "std::system_error: Cannot block the stop signals: Operation not permitted\n");

  std::ostringstream other;
  EXPECT_FALSE(EseguiConGuardia(other, [] { throw NotAStdError{}; }));
  EXPECT_NE(other.str().find("NotAStdError: Unknown error\n"), std::string::npos) << other.str();

  std::ostringstream quiet;
  bool ran = false;
  EXPECT_TRUE(EseguiConGuardia(quiet, [&] { ran = true; }));
  EXPECT_TRUE(ran);
  EXPECT_EQ(quiet.str(), "");
}

}  // namespace
}  // namespace corvan
