#include "keys/set_switcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kb {
namespace {

using namespace std::chrono_literals;
using os::FocusedWindow;
using TimePoint = SetSwitcher::TimePoint;

const FocusedWindow kGame{"game", "Game", "Level 1"};
const FocusedWindow kEditor{"editor", "Editor", "notes.txt"};
const FocusedWindow kPopup{"notify", "Notify", "You have mail"};

std::vector<AppSet> Sets() { return {{"Game", {{"game", "", ""}}}, {"Editor", {{"", "editor", ""}}}}; }

class SetSwitcherTest : public ::testing::Test {
 protected:
  SetSwitcherTest() { switcher_.SetSets(Sets(), now_); }
  // Feeds a focus change at `at` ms and polls at its deadline.
  void Focus(const FocusedWindow& window, int at_ms) {
    now_ = TimePoint(std::chrono::milliseconds(at_ms));
    due_ = switcher_.OnFocus(window, now_);
  }
  std::optional<std::string> PollAt(int at_ms) { return switcher_.Poll(TimePoint(std::chrono::milliseconds(at_ms))); }

  SetSwitcher switcher_;
  TimePoint now_{};
  std::optional<TimePoint> due_;
};

TEST_F(SetSwitcherTest, AWindowThatStaysSwitchesAfterTheSettleTime) {
  EXPECT_EQ(PollAt(0), std::nullopt);  // nothing in front yet: all other applications
  Focus(kGame, 1000);
  ASSERT_TRUE(due_);
  EXPECT_EQ(*due_, TimePoint(1150ms));
  EXPECT_EQ(PollAt(1149), std::nullopt);
  EXPECT_EQ(switcher_.InEffect(), "");
  EXPECT_EQ(PollAt(1150), "Game");
  EXPECT_EQ(switcher_.InEffect(), "Game");
  EXPECT_EQ(PollAt(2000), std::nullopt);  // decided once
  Focus(kEditor, 3000);
  EXPECT_EQ(PollAt(3150), "Editor");
  Focus(kPopup, 4000);
  EXPECT_EQ(PollAt(4150), "");  // an unlisted application: the default set
}

TEST_F(SetSwitcherTest, WindowsShownForAMomentSwitchNothing) {
  Focus(kGame, 1000);
  EXPECT_EQ(PollAt(1150), "Game");
  // The popup takes the focus for 100 ms, then the game has it back.
  Focus(kPopup, 2000);
  Focus(kGame, 2100);
  EXPECT_EQ(PollAt(2150), std::nullopt);  // the popup's deadline passed, replaced by the game's
  EXPECT_EQ(PollAt(2250), std::nullopt);  // the game's set is still the one in effect
  EXPECT_EQ(switcher_.InEffect(), "Game");
}

TEST_F(SetSwitcherTest, QuickAlternationEndsOnTheWindowThatStays) {
  int t = 1000;
  for (int i = 0; i < 20; ++i, t += 40) Focus(i % 2 ? kGame : kEditor, t);
  // Every change came within the settle time of the one before it.
  for (int probe = 1000; probe < t - 40 + 150; probe += 10) {
    ASSERT_EQ(PollAt(probe), std::nullopt) << probe;
  }
  EXPECT_EQ(PollAt(t - 40 + 150), "Game");  // the last one, 19, was the game
}

TEST_F(SetSwitcherTest, ChangedListsApplyToTheWindowInFrontAtOnce) {
  Focus(kPopup, 1000);
  EXPECT_EQ(PollAt(1150), std::nullopt);
  std::vector<AppSet> sets = Sets();
  sets.push_back({"Notify", {{"notify", "", ""}}});
  const auto due = switcher_.SetSets(sets, TimePoint(2000ms));
  ASSERT_TRUE(due);
  EXPECT_EQ(*due, TimePoint(2000ms));
  EXPECT_EQ(PollAt(2000), "Notify");
  // The set removed again: back to the default set.
  switcher_.SetSets(Sets(), TimePoint(3000ms));
  EXPECT_EQ(PollAt(3000), "");
}

TEST_F(SetSwitcherTest, AListChangeWhileSettlingKeepsTheSettleTime) {
  Focus(kGame, 1000);
  EXPECT_EQ(*switcher_.SetSets(Sets(), TimePoint(1050ms)), TimePoint(1150ms));
  EXPECT_EQ(PollAt(1100), std::nullopt);
  EXPECT_EQ(PollAt(1150), "Game");
}

TEST_F(SetSwitcherTest, AnEmptyWindowMeansTheDefaultSet) {
  Focus(kGame, 1000);
  EXPECT_EQ(PollAt(1150), "Game");
  Focus(FocusedWindow{}, 2000);  // nothing in front (desktop, locked screen)
  EXPECT_EQ(PollAt(2150), "");
}

}  // namespace
}  // namespace kb
