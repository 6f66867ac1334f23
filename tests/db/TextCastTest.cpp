/*
 * Checks that the short cast length is chosen only when every text fits in it, counted in bytes,
 * and that the chosen length replaces each {L} marker in an SQL text.
 */
#include "db/TextCast.h"

#include <gtest/gtest.h>

#include <string>

namespace corvan {
namespace {

TEST(TextCastTest, ShortLengthOnlyWhenEveryTextFitsInBytes) {
  const std::string ottanta(80, 'a');
  const std::string ottantuno(81, 'a');
  std::string accentate;  // 41 letters, 82 bytes
  // Each letter is two bytes in UTF-8, so 41 of them make 82 bytes and need the long cast,
  // although 41 characters would fit in 80.
  for (int i = 0; i < 41; ++i) accentate += "\xC3\xA8";
  EXPECT_EQ(TextCastLength({}), kShortTextCast);
  EXPECT_EQ(TextCastLength({"", "MARIO"}), kShortTextCast);
  EXPECT_EQ(TextCastLength({ottanta, ottanta}), kShortTextCast);
  EXPECT_EQ(TextCastLength({"MARIO", ottantuno}), kLongTextCast);
  EXPECT_EQ(TextCastLength({ottantuno, "MARIO"}), kLongTextCast);
  EXPECT_EQ(TextCastLength({accentate}), kLongTextCast);
}

TEST(TextCastTest, EveryMarkerTakesTheLength) {
  EXPECT_EQ(WithTextCastLength("A = CAST(:A AS VARCHAR({L})) AND B = CAST(:B AS VARCHAR({L}))", 80),
            "A = CAST(:A AS VARCHAR(80)) AND B = CAST(:B AS VARCHAR(80))");
  EXPECT_EQ(WithTextCastLength("{L}", 8191), "8191");
  // A text without a marker comes back unchanged.
  EXPECT_EQ(WithTextCastLength("SELECT 1 FROM RDB$DATABASE", 80), "SELECT 1 FROM RDB$DATABASE");
}

}  // namespace
}  // namespace corvan
