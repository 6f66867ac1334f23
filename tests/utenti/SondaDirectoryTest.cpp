#include "utenti/SondaDirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "support/DemoDatabases.h"

namespace corvan {
namespace {

// Each answer comes from a probe that started after the question: the
// directory taken away and put back is seen at once, every time (a probe that
// had already answered was once handed to the next question as well).
TEST(SondaDirectoryTest, EachAnswerFollowsTheDirectoryAsItIsNow) {
  test::DemoDatabases demo;
  const std::filesystem::path directory = demo.UserDirectoryFile();
  const std::filesystem::path via = directory.string() + ".via";
  for (int i = 0; i < 20; ++i) {
    const EsitoSonda presente = SondaDirectory::VerificaEntro();
    ASSERT_TRUE(presente.pronto) << i << ": " << presente.motivo;
    std::filesystem::rename(directory, via);
    const EsitoSonda assente = SondaDirectory::VerificaEntro();
    EXPECT_FALSE(assente.pronto) << i;
    EXPECT_NE(assente.motivo.find("The user directory cannot be read"), std::string::npos) << assente.motivo;
    EXPECT_FALSE(std::filesystem::exists(directory)) << "the probe created the directory";
    std::filesystem::rename(via, directory);
  }
  EXPECT_TRUE(SondaDirectory::VerificaEntro().pronto);
}

// The stop waits, within its bound, for a probe that its caller gave up on,
// and a probe started afterwards answers as usual.
TEST(SondaDirectoryTest, TheStopWaitsForAProbeItsCallerGaveUpOn) {
  test::DemoDatabases demo;
  const EsitoSonda lasciata = SondaDirectory::VerificaEntro(std::chrono::milliseconds(0));
  EXPECT_FALSE(lasciata.pronto);
  EXPECT_EQ(lasciata.motivo, "The user directory did not answer within 0 ms");
  // An attachment takes milliseconds: the probe is still running now.
  EXPECT_FALSE(SondaDirectory::AttendiFine(std::chrono::milliseconds(0)));
  EXPECT_TRUE(SondaDirectory::AttendiFine(std::chrono::seconds(30)));
  // Nothing left to wait for.
  EXPECT_TRUE(SondaDirectory::AttendiFine(std::chrono::milliseconds(0)));
  EXPECT_TRUE(SondaDirectory::VerificaEntro().pronto);
}

}  // namespace
}  // namespace corvan
