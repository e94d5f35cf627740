// The wlroots source against a real compositor (headless sway) and real
// Wayland clients (foot terminals), switched with sway's own commands.
#include "platform/os/linux/wlr_focus.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/focus/desktop_session.h"
#include "platform/focus/session_suite.h"
#include "platform/focus/focus_recorder.h"

namespace kb::os {
namespace {

using test::FocusRecorder;
using test::SwaySession;
using test::SessionSuite;

class WlrFocusTest : public SessionSuite<SwaySession> {
 protected:
  // A terminal whose app id and title are its name.
  static bool OpenTerminal(const std::string& name) {
    return session_->OpenTerminal(name, name + "-title");
  }

};

TEST_F(WlrFocusTest, ReportsEachSwitchWithAppIdAndTitle) {
  WlrFocusSource source(session_->Display());
  EXPECT_EQ(source.Name(), "wlr-foreign-toplevel");
  EXPECT_TRUE(source.Offered());
  FocusRecorder recorder;
  auto subscription = source.Subscribe(recorder.Callback());
  ASSERT_NE(subscription, nullptr);
  ASSERT_EQ(recorder.WaitFor(0, [](const FocusedWindow&) { return true; }), 0);
  EXPECT_EQ(recorder.At(0), FocusedWindow{});

  // sway brings a new window to the front.
  for (const char* name : {"kbfocus-one", "kbfocus-two"}) {
    const std::size_t from = recorder.Count();
    ASSERT_TRUE(OpenTerminal(name));
    ASSERT_GE(recorder.WaitForClass(from, name), 0) << recorder.Describe();
  }
  const struct {
    const char* command;
    const char* app_id;
  } switches[] = {
      {"focus left", "kbfocus-one"},
      {"focus right", "kbfocus-two"},
      {"[app_id=kbfocus-one] focus", "kbfocus-one"},
  };
  for (const auto& s : switches) {
    const std::size_t from = recorder.Count();
    ASSERT_TRUE(session_->Command(s.command)) << s.command;
    const long at = recorder.WaitForClass(from, s.app_id);
    ASSERT_GE(at, 0) << s.command << ": " << recorder.Describe();
    const FocusedWindow expected{"", s.app_id, std::string(s.app_id) + "-title"};
    EXPECT_EQ(recorder.At(static_cast<std::size_t>(at)), expected) << s.command;
    // One switch is one report: never a pass through "nothing in front".
    EXPECT_EQ(recorder.Count(), from + 1) << s.command << ": " << recorder.Describe();
  }
  // With every window closed nothing is in front.
  const std::size_t from = recorder.Count();
  ASSERT_TRUE(session_->Command("[app_id=kbfocus] kill"));
  ASSERT_GE(recorder.WaitFor(from, [](const FocusedWindow& w) { return w == FocusedWindow{}; }), 0)
      << recorder.Describe();
}

TEST_F(WlrFocusTest, ASecondSubscriptionStartsWithTheWindowInFront) {
  WlrFocusSource source(session_->Display());
  FocusRecorder first;
  auto one = source.Subscribe(first.Callback());
  ASSERT_NE(one, nullptr);
  ASSERT_TRUE(OpenTerminal("kbfocus-three"));
  ASSERT_GE(first.WaitForClass(0, "kbfocus-three"), 0) << first.Describe();

  FocusRecorder second;
  auto two = source.Subscribe(second.Callback());
  ASSERT_NE(two, nullptr);
  ASSERT_EQ(second.WaitFor(0, [](const FocusedWindow&) { return true; }), 0);
  EXPECT_EQ(second.At(0).window_class, "kbfocus-three");
  one.reset();
  two.reset();
  ASSERT_TRUE(session_->Command("[app_id=kbfocus] kill"));
}

TEST(WlrFocusSource, NoCompositorNoSubscription) {
  WlrFocusSource source("/nonexistent/wayland-9");
  EXPECT_FALSE(source.Offered());
  EXPECT_EQ(source.Subscribe([](const FocusedWindow&) {}), nullptr);
}

}  // namespace
}  // namespace kb::os
