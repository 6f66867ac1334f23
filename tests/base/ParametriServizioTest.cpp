/*
 * Checks when the service parameters file is read again. Each test gets its own temporary folder,
 * set as the service folder, and rewrites one value in the file between readings. Outside a
 * request scope a reading sees the current file; inside one, the value already read holds for that
 * thread until the outermost scope ends.
 */
#include "base/ParametriServizio.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "base/ExePath.h"

namespace corvan {
namespace {

class ParametriServizioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvan-parametri-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable buffer, and pattern holds
    // the finished name afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    folder_ = pattern;
    SetServiceFolder(folder_);
  }
  void TearDown() override {
    // Cleared first, so that the setting does not point at a folder that is gone.
    SetServiceFolder({});
    std::filesystem::remove_all(folder_);
  }
  void Scrivi(const std::string& valore) {
    std::ofstream(folder_ / kFileParametriServizio, std::ios::binary) << "[CONFIG]\r\nProva=" << valore << "\r\n";
  }
  static std::string Prova() { return ParametriServizio::Leggi().Testo("Prova"); }

  std::filesystem::path folder_;
};

TEST_F(ParametriServizioTest, OutsideARequestEveryReadingSeesTheFileAsItIsNow) {
  EXPECT_FALSE(ParametriServizio::Leggi().Esiste());
  Scrivi("1");
  EXPECT_EQ(Prova(), "1");
  Scrivi("2");
  EXPECT_EQ(Prova(), "2");
}

TEST_F(ParametriServizioTest, ARequestSeesOneReadingAndTheNextRequestSeesTheEdit) {
  Scrivi("1");
  {
    ParametriServizio::RequestScope richiesta;
    EXPECT_EQ(Prova(), "1");
    Scrivi("2");
    EXPECT_EQ(Prova(), "1");
    {
      ParametriServizio::RequestScope interna;
      EXPECT_EQ(Prova(), "1");
    }
    EXPECT_EQ(Prova(), "1") << "the inner scope ended the outer one's reading";
    // Another thread is another request.
    std::string altrove;
    // The join makes the thread's write to altrove complete before it is compared.
    std::thread([&] { altrove = Prova(); }).join();
    EXPECT_EQ(altrove, "2");
  }
  EXPECT_EQ(Prova(), "2");
  {
    ParametriServizio::RequestScope seguente;
    EXPECT_EQ(Prova(), "2");
  }
}

}  // namespace
}  // namespace corvan
