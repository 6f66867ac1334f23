#include "base/OperatorDesk.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace corvan {
namespace {

class CountingDesk : public OperatorDesk {
 public:
  void Notice(const std::string& text) override { notices.push_back(text); }
  std::optional<ServerAndDisk> AskServerAndDisk(const std::string&, const std::string&) override {
    return ServerAndDisk{"SRV", "D"};
  }
  std::vector<std::string> notices;
};

// Without a desk installed, notices only reach the log and prompts are cancelled.
TEST(OperatorDeskTest, DefaultDeskCancelsPrompts) {
  SetOperatorDesk(nullptr);
  CurrentOperatorDesk().Notice("Effettuata creazione data base");
  EXPECT_FALSE(CurrentOperatorDesk().AskServerAndDisk("Non trovato dati.ini", "etichetta"));
}

// The desk in force answers, also through a reference taken before it was
// installed; it stays alive while installed even when its maker lets it go.
TEST(OperatorDeskTest, InstalledDeskAnswersThroughTheCurrentOne) {
  OperatorDesk& current = CurrentOperatorDesk();
  auto desk = std::make_shared<CountingDesk>();
  std::weak_ptr<CountingDesk> watch = desk;
  SetOperatorDesk(desk);
  desk.reset();
  current.Notice("uno");
  auto answer = current.AskServerAndDisk("t", "l");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->server, "SRV");
  ASSERT_FALSE(watch.expired());
  EXPECT_EQ(watch.lock()->notices, std::vector<std::string>{"uno"});

  SetOperatorDesk(nullptr);
  EXPECT_TRUE(watch.expired());
  EXPECT_FALSE(current.AskServerAndDisk("t", "l"));
}

}  // namespace
}  // namespace corvan
