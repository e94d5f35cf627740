/*
 * Checks the simulated focus source that the follower tests drive. Subscribe reports the window in
 * front at once and afterwards only changes, so a repeat of the same window is not reported.
 * Dropping the subscription stops the calls and lowers the subscriber count. A callback may drop
 * its own subscription while it runs, and an unavailable source hands out no subscription.
 */
#include "platform/os/sim/sim_focus_source.h"

#include <gtest/gtest.h>

#include <vector>

namespace kb::os::sim {
namespace {

TEST(SimFocusSource, TellsTheWindowInFrontThenEachChange) {
  SimFocusSource source;
  source.Focus({"game", "Game", "Level 1"});
  std::vector<FocusedWindow> heard;
  auto subscription = source.Subscribe([&](const FocusedWindow& w) { heard.push_back(w); });
  ASSERT_NE(subscription, nullptr);
  source.Focus({"game", "Game", "Level 1"});  // no change
  source.Focus({"editor", "Editor", ""});
  EXPECT_EQ(heard, (std::vector<FocusedWindow>{{"game", "Game", "Level 1"}, {"editor", "Editor", ""}}));
  subscription.reset();
  source.Focus({"game", "Game", ""});
  EXPECT_EQ(heard.size(), 2u);
  EXPECT_EQ(source.SubscriberCount(), 0u);
}

TEST(SimFocusSource, ACallbackMayDropItsOwnSubscription) {
  SimFocusSource source;
  std::unique_ptr<FocusSubscription> subscription;
  int calls = 0;
  subscription = source.Subscribe([&](const FocusedWindow& w) {
    ++calls;
    if (!w.executable.empty()) subscription.reset();
  });
  source.Focus({"game", "", ""});
  source.Focus({"editor", "", ""});
  EXPECT_EQ(calls, 2);  // the start, then the game
}

TEST(SimFocusSource, AnUnavailableSourceGivesNoSubscription) {
  SimFocusSource source;
  source.SetUnavailable(true);
  EXPECT_EQ(source.Subscribe([](const FocusedWindow&) {}), nullptr);
}

}  // namespace
}  // namespace kb::os::sim
