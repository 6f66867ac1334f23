#include "base/ServiceSettings.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "base/ExePath.h"

namespace corvan {
namespace {

class ServiceSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvan-parametri-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    folder_ = pattern;
    SetServiceFolder(folder_);
  }
  void TearDown() override {
    SetServiceFolder({});
    std::filesystem::remove_all(folder_);
  }
  void Scrivi(const std::string& valore) {
    std::ofstream(folder_ / kServiceSettingsFile, std::ios::binary) << "[CONFIG]\r\nProva=" << valore << "\r\n";
  }
  static std::string Prova() { return ServiceSettings::Read().Text("Prova"); }

  std::filesystem::path folder_;
};

TEST_F(ServiceSettingsTest, OutsideARequestEveryReadingSeesTheFileAsItIsNow) {
  EXPECT_FALSE(ServiceSettings::Read().Exists());
  Scrivi("1");
  EXPECT_EQ(Prova(), "1");
  Scrivi("2");
  EXPECT_EQ(Prova(), "2");
}

TEST_F(ServiceSettingsTest, ARequestSeesOneReadingAndTheNextRequestSeesTheEdit) {
  Scrivi("1");
  {
    ServiceSettings::RequestScope richiesta;
    EXPECT_EQ(Prova(), "1");
    Scrivi("2");
    EXPECT_EQ(Prova(), "1");
    {
      ServiceSettings::RequestScope interna;
      EXPECT_EQ(Prova(), "1");
    }
    EXPECT_EQ(Prova(), "1") << "the inner scope ended the outer one's reading";
    // Another thread is another request.
    std::string altrove;
    std::thread([&] { altrove = Prova(); }).join();
    EXPECT_EQ(altrove, "2");
  }
  EXPECT_EQ(Prova(), "2");
  {
    ServiceSettings::RequestScope seguente;
    EXPECT_EQ(Prova(), "2");
  }
}

// A reading of an unchanged file is given again; a file changed since, in
// any way, is read anew, even with the same size and its times set back.
TEST_F(ServiceSettingsTest, AReadingKeptForAnOldFileNeverHidesAnEditOfTheSameSize) {
  struct Edit {
    const char* name;
    bool replaced;  // a new file renamed over it, not written in place
  };
  const std::filesystem::path file = folder_ / kServiceSettingsFile;
  int value = 0;
  for (const Edit& edit : {Edit{"in place", false}, Edit{"renamed over it", true}}) {
    Scrivi(std::to_string(++value));
    // Older than the margin within which a reading is never kept.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    ASSERT_EQ(Prova(), std::to_string(value)) << edit.name;
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    ++value;
    if (edit.replaced) {
      const std::filesystem::path other = folder_ / "nuovo.ini";
      std::ofstream(other, std::ios::binary) << "[CONFIG]\r\nProva=" << value << "\r\n";
      std::filesystem::rename(other, file);
    } else {
      Scrivi(std::to_string(value));
    }
    // The times set back to the old ones: only what the system keeps itself
    // (the change time, the file's identity) tells the edit.
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    EXPECT_EQ(Prova(), std::to_string(value)) << edit.name;
  }
}

}  // namespace
}  // namespace corvan
