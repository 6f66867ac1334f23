#include "base/console/ConsoleOperatorDesk.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>

#include "base/ExePath.h"
#include "support/TestDatabaseFolder.h"

namespace corvan {
namespace {

using namespace std::chrono_literals;
using Answer = std::optional<OperatorDesk::ServerAndDisk>;

// Long enough never to run out in these tests; the desk gives up by itself
// only in the test that waits for that.
constexpr std::chrono::milliseconds kLong = std::chrono::minutes(10);

// Polls until the desk has a prompt open (the test thread plays the console loop).
void AwaitPrompt(ConsoleOperatorDesk& desk) {
  while (!desk.WaitingForInput()) std::this_thread::sleep_for(1ms);
}

void Type(ConsoleOperatorDesk& desk, const std::string& keys) {
  for (char c : keys) EXPECT_TRUE(desk.Feed(c)) << int(c);
}

struct TypingCase {
  std::string name;
  std::string keys;
  Answer expected;
};

void PrintTo(const TypingCase& c, std::ostream* os) { *os << c.name; }

const TypingCase kTypingCases[] = {
    {"TwoLines", "SRV\rD\r", OperatorDesk::ServerAndDisk{"SRV", "D"}},
    {"LineFeeds", "SRV\nD\n", OperatorDesk::ServerAndDisk{"SRV", "D"}},
    {"EmptyLetter", "SRV\r\r", OperatorDesk::ServerAndDisk{"SRV", ""}},
    {"BackspaceAndDelete", "SRX\x7fV\rE\bD\r", OperatorDesk::ServerAndDisk{"SRV", "D"}},
    {"BackspaceRemovesAWholeCharacter", "P\xC3\xA0\x7f" "C\r\r", OperatorDesk::ServerAndDisk{"PC", ""}},
    {"ControlCharactersIgnored", "S\x01RV\r\tD\r", OperatorDesk::ServerAndDisk{"SRV", "D"}},
    {"EscapeCancels", "SRV\x1b", std::nullopt},
    {"EscapeInSecondFieldCancels", "SRV\rD\x1b", std::nullopt},
};

class ConsoleTypingTest : public ::testing::TestWithParam<TypingCase> {};

TEST_P(ConsoleTypingTest, AnswerFromTheKeysFed) {
  const TypingCase& c = GetParam();
  std::ostringstream console;
  ConsoleOperatorDesk desk(kLong, &console);
  auto asked = std::async(std::launch::async, [&] { return desk.AskServerAndDisk("Titolo", "Riga 1\r\nRiga 2"); });
  AwaitPrompt(desk);
  Type(desk, c.keys);
  Answer answer = asked.get();
  ASSERT_EQ(answer.has_value(), c.expected.has_value());
  if (answer) {
    EXPECT_EQ(answer->server, c.expected->server);
    EXPECT_EQ(answer->letter, c.expected->letter);
  }
  EXPECT_FALSE(desk.WaitingForInput());
  EXPECT_FALSE(desk.Feed('x'));  // the console loop's own again
}

INSTANTIATE_TEST_SUITE_P(All, ConsoleTypingTest, ::testing::ValuesIn(kTypingCases),
                         [](const ::testing::TestParamInfo<TypingCase>& info) { return info.param.name; });

TEST(ConsoleOperatorDeskTest, PromptShowsTitleLabelFieldsAndEcho) {
  std::ostringstream console;
  ConsoleOperatorDesk desk(kLong, &console);
  auto asked = std::async(std::launch::async, [&] { return desk.AskServerAndDisk("Non trovato dati.ini", "A\r\nB"); });
  AwaitPrompt(desk);
  Type(desk, "SRV\rD\r");
  ASSERT_TRUE(asked.get());
  const std::string out = console.str();
  // The prompt takes keys only once its title and text are shown.
  EXPECT_EQ(out.rfind("\n=== Non trovato dati.ini ===\nA\nB\n", 0), 0u) << out;
  // Keys typed ahead are echoed at once, so a field name may land anywhere in
  // the echo; without the two names the echo reads as typed.
  std::string echo = out;
  for (const std::string name : {"Nome computer: ", "Lettera disco: "}) {
    const auto at = echo.find(name);
    ASSERT_NE(at, std::string::npos) << out;
    echo.erase(at, name.size());
  }
  EXPECT_NE(echo.find("SRV\nD\n"), std::string::npos) << out;
}

TEST(ConsoleOperatorDeskTest, NoticeIsPrinted) {
  std::ostringstream console;
  ConsoleOperatorDesk desk(kLong, &console);
  desk.Notice("Effettuata creazione data base");
  EXPECT_NE(console.str().find("Effettuata creazione data base"), std::string::npos);
  EXPECT_FALSE(desk.WaitingForInput());
}

TEST(ConsoleOperatorDeskTest, KeysWithoutAPromptAreNotTaken) {
  std::ostringstream console;
  ConsoleOperatorDesk desk(kLong, &console);
  EXPECT_FALSE(desk.Feed('\x1b'));
  EXPECT_FALSE(desk.Feed('a'));
  EXPECT_TRUE(console.str().empty());
}

// Nobody answers: the prompt counts as cancelled once the wait runs out.
TEST(ConsoleOperatorDeskTest, UnansweredPromptIsCancelledWhenTheWaitRunsOut) {
  std::ostringstream console;
  ConsoleOperatorDesk desk(20ms, &console);
  EXPECT_FALSE(desk.AskServerAndDisk("Titolo", "Etichetta"));
  EXPECT_FALSE(desk.WaitingForInput());
}

// Two requests asking at once take turns at the console; each gets its own answer.
TEST(ConsoleOperatorDeskTest, ConcurrentPromptsTakeTurns) {
  std::ostringstream console;
  ConsoleOperatorDesk desk(kLong, &console);
  auto first = std::async(std::launch::async, [&] { return desk.AskServerAndDisk("Uno", ""); });
  auto second = std::async(std::launch::async, [&] { return desk.AskServerAndDisk("Due", ""); });

  AwaitPrompt(desk);
  Type(desk, "A\r1\r");
  // Wait until one of the two has its answer before the other is typed.
  while (first.wait_for(1ms) != std::future_status::ready && second.wait_for(1ms) != std::future_status::ready) {
  }
  AwaitPrompt(desk);
  Type(desk, "B\r2\r");

  Answer a = first.get();
  Answer b = second.get();
  ASSERT_TRUE(a && b);
  std::string pair = a->server + a->letter + b->server + b->letter;
  EXPECT_TRUE(pair == "A1B2" || pair == "B2A1") << pair;
}

struct AttesaCase {
  std::string name;
  std::optional<std::string> ini;
  long long seconds;
};

void PrintTo(const AttesaCase& c, std::ostream* os) { *os << c.name; }

const AttesaCase kAttesaCases[] = {
    {"NoIniFile", std::nullopt, 120},
    {"KeyMissing", "[CONFIG]\r\nPorta=8080\r\n", 120},
    {"Set", "[CONFIG]\r\nAttesaOperatore=30\r\n", 30},
    {"SetLowerCaseKey", "[config]\nattesaoperatore=45\n", 45},
    {"Zero", "[CONFIG]\r\nAttesaOperatore=0\r\n", 120},
    {"Negative", "[CONFIG]\r\nAttesaOperatore=-5\r\n", 120},
    {"NotANumber", "[CONFIG]\r\nAttesaOperatore=due minuti\r\n", 120},
};

class AttesaOperatoreTest : public ::testing::TestWithParam<AttesaCase> {};

TEST_P(AttesaOperatoreTest, ReadFromTheServiceSettings) {
  const AttesaCase& c = GetParam();
  test::TestDatabaseFolder folder;
  if (c.ini) std::ofstream(folder.Path() / "ParametriCorvanTerm.ini") << *c.ini;
  SetServiceFolder(folder.Path());
  EXPECT_EQ(AttesaOperatore().count(), c.seconds);
  SetServiceFolder({});
}

INSTANTIATE_TEST_SUITE_P(All, AttesaOperatoreTest, ::testing::ValuesIn(kAttesaCases),
                         [](const ::testing::TestParamInfo<AttesaCase>& info) { return info.param.name; });

}  // namespace
}  // namespace corvan
