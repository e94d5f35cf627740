// Key assignments following the window in front, from a real desktop to the
// filter driver: the X11, wlroots and session-bus sources feed the
// program's follower, whose table of bound keys must reach the (simulated)
// filter driver each time a user switches windows.
#include <unistd.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <memory>

#include "app/follower_rig.h"
#include "platform/focus/desktop_session.h"
#include "platform/focus/session_suite.h"
#include "platform/focus/x11_client.h"
#include "platform/os/linux/dbus_focus.h"
#include "platform/os/linux/x11_focus.h"
#ifdef KB_HAVE_WLR_FOCUS
#include "platform/os/linux/wlr_focus.h"
#endif

namespace kb::app {
namespace {

using os::test::BusSession;
using os::test::Client;
using os::test::SwaySession;
using os::test::X11Session;
using os::test::SessionSuite;
using test::FollowerRig;
using test::Plays;
using test::TableOf;

constexpr std::uint16_t kF1 = 0x3A, kF2 = 0x3B, kF3 = 0x3C, kF4 = 0x3D, kA = 0x04, kB = 0x05;

// Each set binds other keys, so the driver's table tells which is in effect.
void WriteSets(FollowerRig& rig, const std::vector<AppSet>& list) {
  rig.WriteSet("", {Plays(kF1, kA)});
  rig.WriteSet("Editor", {Plays(kF2, kA), Plays(kF3, kB)});
  rig.WriteSet("Tool", {Plays(kF4, kB)});
  rig.WriteList(list);
}

std::vector<KeyCode> TableOfSet(const std::string& name) {
  if (name == "Editor") return TableOf({kF2, kF3});
  if (name == "Tool") return TableOf({kF4});
  return TableOf({kF1});
}

std::string Host() {
  std::array<char, 256> name{};
  ::gethostname(name.data(), name.size() - 1);
  return name.data();
}

std::string ThisProgram() { return std::filesystem::read_symlink("/proc/self/exe").filename().string(); }

class X11SetSwitchTest : public SessionSuite<X11Session> {
 protected:
  static bool Activate(xcb_window_t window) {
    return os::test::Run({"xdotool", "windowactivate", std::to_string(window)}, {{"DISPLAY", session_->Display()}});
  }

};

TEST_F(X11SetSwitchTest, TheDriversTableFollowsTheWindowInFront) {
  FollowerRig rig;
  // One set found by the window's class, one by its program.
  WriteSets(rig, {{"Editor", {{"", "KbSetEditor", ""}}}, {"Tool", {{ThisProgram(), "", ""}}}});
  Client client(session_->Display());
  ASSERT_TRUE(client.Ok());
  const auto self = static_cast<std::uint32_t>(::getpid());
  struct Window {
    const char* window_class;
    xcb_window_t id;
  } windows[] = {
      {"KbSetEditor", client.Open({std::string("editor\0KbSetEditor\0", 20), "Editor", {}, {}, {}})},
      {"KbSetTool", client.Open({std::string("tool\0KbSetTool\0", 15), "Tool", {}, self, Host()})},
      {"KbSetOther", client.Open({std::string("other\0KbSetOther\0", 17), "Other", {}, {}, {}})},
  };
  for (const Window& w : windows) ASSERT_NE(w.id, XCB_WINDOW_NONE) << w.window_class;

  os::X11FocusSource source(session_->Display());
  ASSERT_TRUE(rig.Start(source));
  const struct {
    std::size_t window;
    const char* set;
  } switches[] = {{0, "Editor"}, {1, "Tool"}, {2, ""}, {0, "Editor"}, {2, ""}, {1, "Tool"}};
  for (const auto& s : switches) {
    const Window& w = windows[s.window];
    ASSERT_TRUE(Activate(w.id)) << w.window_class;
    ASSERT_TRUE(rig.SettleOnClass(w.window_class)) << w.window_class << " never came to the front";
    EXPECT_EQ(rig.InEffect(), s.set) << w.window_class;
    EXPECT_EQ(rig.Bound(), TableOfSet(s.set)) << w.window_class;
  }
  EXPECT_EQ(rig.Focused().executable, ThisProgram());
  for (const Window& w : windows) client.Close(w.id);
}

// KDE Plasma and GNOME Shell: what their scripts send (dbus-send here)
// reaches the filter driver as the set's table.
TEST(DbusSetSwitchTest, TheDriversTableFollowsTheWindowTheDesktopTells) {
  BusSession bus;
  if (!bus.Error().empty()) GTEST_SKIP() << bus.Error();
  FollowerRig rig;
  WriteSets(rig, {{"Editor", {{"", "org.kde.kate", ""}}}, {"Tool", {{ThisProgram(), "", ""}}}});
  os::DbusFocusSource source("kwin", bus.Address());
  ASSERT_TRUE(rig.Start(source));
  const std::string self = "uint32:" + std::to_string(::getpid());
  const struct {
    const char* window_class;
    std::string pid;
    const char* set;
  } switches[] = {{"org.kde.kate", "uint32:0", "Editor"}, {"konsole", self, "Tool"},
                  {"firefox", "uint32:0", ""},          {"org.kde.kate", "uint32:0", "Editor"},
                  {"", "uint32:0", ""}};
  for (const auto& s : switches) {
    ASSERT_TRUE(bus.Call(os::kFocusBusName, os::kFocusObjectPath, os::kFocusInterface, "Activated",
                         {std::string("string:") + s.window_class, "string:title", s.pid}))
        << s.window_class;
    ASSERT_TRUE(rig.SettleOnClass(s.window_class)) << s.window_class << " never came to the front";
    EXPECT_EQ(rig.InEffect(), s.set) << s.window_class;
    EXPECT_EQ(rig.Bound(), TableOfSet(s.set)) << s.window_class;
  }
}

#ifdef KB_HAVE_WLR_FOCUS
class WlrSetSwitchTest : public SessionSuite<SwaySession> {
 protected:
  static bool OpenTerminal(const std::string& app_id) {
    return session_->OpenTerminal(app_id, app_id);
  }

};

TEST_F(WlrSetSwitchTest, TheDriversTableFollowsTheWindowInFront) {
  FollowerRig rig;
  // Wayland names no program: the app id it is.
  WriteSets(rig, {{"Editor", {{"", "kbset-editor", ""}}}, {"Tool", {{"", "kbset-tool", ""}}}});
  os::WlrFocusSource source(session_->Display());
  ASSERT_TRUE(rig.Start(source));
  ASSERT_TRUE(rig.Settle([](const os::FocusedWindow& w) { return w == os::FocusedWindow{}; }));
  EXPECT_EQ(rig.Bound(), TableOfSet(""));

  // sway brings each new window to the front.
  const struct {
    const char* command;  // null: open a terminal of that app id
    const char* app_id;
    const char* set;
  } steps[] = {
      {nullptr, "kbset-editor", "Editor"},
      {nullptr, "kbset-other", ""},
      {nullptr, "kbset-tool", "Tool"},
      {"[app_id=kbset-editor] focus", "kbset-editor", "Editor"},
      {"[app_id=kbset-other] focus", "kbset-other", ""},
      {"[app_id=kbset-tool] focus", "kbset-tool", "Tool"},
  };
  for (const auto& s : steps) {
    ASSERT_TRUE(s.command ? session_->Command(s.command) : OpenTerminal(s.app_id)) << s.app_id;
    ASSERT_TRUE(rig.SettleOnClass(s.app_id)) << s.app_id << " never came to the front";
    EXPECT_EQ(rig.InEffect(), s.set) << s.app_id;
    EXPECT_EQ(rig.Bound(), TableOfSet(s.set)) << s.app_id;
  }
  // With every window closed, all other applications' keys are back.
  ASSERT_TRUE(session_->Command("[app_id=kbset] kill"));
  ASSERT_TRUE(rig.Settle([](const os::FocusedWindow& w) { return w == os::FocusedWindow{}; }));
  EXPECT_EQ(rig.InEffect(), "");
  EXPECT_EQ(rig.Bound(), TableOfSet(""));
}
#endif

}  // namespace
}  // namespace kb::app
