// The session-bus source against a real bus (a private dbus-daemon), with
// dbus-send making the calls KWin's script and GNOME Shell's extension make.
#include "platform/os/linux/dbus_focus.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "platform/focus/desktop_session.h"
#include "platform/focus/focus_recorder.h"
#include "platform/os/platform_focus.h"

namespace kb::os {
namespace {

using test::BusSession;
using test::FocusRecorder;
using test::ScopedVariable;

// Name of the running test binary, which the source should report as the executable when a call
// carries this process's id.
std::string ThisProgram() { return std::filesystem::read_symlink("/proc/self/exe").filename().string(); }

class DbusFocusTest : public ::testing::Test {
 protected:
  // One private bus serves every test in the suite; it is made before the first test and deleted
  // after the last.
  static void SetUpTestSuite() { bus_ = new BusSession(); }
  static void TearDownTestSuite() {
    delete bus_;
    bus_ = nullptr;
  }
  void SetUp() override {
    // A bus that failed to start skips the test with the reason instead of failing it.
    if (!bus_->Error().empty()) GTEST_SKIP() << bus_->Error();
  }
  // What the desktop's script sends; `pid` in dbus-send's notation.
  static bool Activated(const std::string& window_class, const std::string& title, const std::string& pid) {
    // dbus-send succeeds only if a subscriber owns the bus name and accepts the call, since
    // --print-reply makes it wait for the answer.
    return bus_->Call(kFocusBusName, kFocusObjectPath, kFocusInterface, "Activated",
                      {"string:" + window_class, "string:" + title, pid});
  }

  static BusSession* bus_;
};
BusSession* DbusFocusTest::bus_ = nullptr;

TEST_F(DbusFocusTest, ReportsEachWindowTheDesktopTells) {
  DbusFocusSource source("kwin", bus_->Address());
  EXPECT_EQ(source.Name(), "kwin");
  FocusRecorder recorder;
  auto subscription = source.Subscribe(recorder.Callback());
  ASSERT_NE(subscription, nullptr);
  // Nothing is known before the desktop speaks.
  ASSERT_EQ(recorder.WaitFor(0, [](const FocusedWindow&) { return true; }), 0);
  EXPECT_EQ(recorder.At(0), FocusedWindow{});

  // The pid goes through as text in dbus-send's typed notation, so the same number can be sent as
  // uint32, int32 and double.
  const std::string self = std::to_string(::getpid());
  // A pid of 0, or one that names no process, leaves the executable empty while class and title
  // still come through; all-empty fields give an empty window.
  const struct {
    const char* name;
    std::string window_class, title, pid;
    FocusedWindow expected;
  } calls[] = {
      {"GNOME Shell's extension: uint32", "org.kde.One", "Eins über", "uint32:" + self,
       {ThisProgram(), "org.kde.One", "Eins über"}},
      {"KWin's script: an int", "Two", "Zwei", "int32:" + self, {ThisProgram(), "Two", "Zwei"}},
      {"KWin's script: a double", "Three", "Drei", "double:" + self, {ThisProgram(), "Three", "Drei"}},
      {"no process known", "Four", "Vier", "uint32:0", {"", "Four", "Vier"}},
      {"a process that is not there", "Five", "", "int32:-1", {"", "Five", ""}},
      {"nothing in front", "", "", "uint32:0", {}},
  };
  for (const auto& c : calls) {
    const std::size_t from = recorder.Count();
    ASSERT_TRUE(Activated(c.window_class, c.title, c.pid)) << c.name;
    // Waiting from the count taken before the call means a report left over from an earlier call
    // cannot satisfy this one.
    const long at = recorder.WaitFor(from, [](const FocusedWindow&) { return true; });
    ASSERT_GE(at, 0) << c.name << ": " << recorder.Describe();
    EXPECT_EQ(recorder.At(static_cast<std::size_t>(at)), c.expected) << c.name;
  }
  // The same window told again is no change.
  ASSERT_TRUE(Activated("Four", "Vier", "uint32:0"));
  // The repeated Four must produce no report; the Two that follows differs from the earlier Two
  // only in its empty executable.
  ASSERT_TRUE(Activated("Four", "Vier", "uint32:0"));
  ASSERT_TRUE(Activated("Two", "Zwei", "uint32:0"));
  // Waiting for that last Two makes sure all three calls were handled before neighbouring reports
  // are compared.
  ASSERT_GE(recorder.WaitFor(0, [](const FocusedWindow& w) { return w.window_class == "Two" && w.executable.empty(); }),
            0)
      << recorder.Describe();
  // Each report must differ from the one before it, which the duplicate Four would break had it
  // been reported.
  for (std::size_t i = 1; i < recorder.Count(); ++i) EXPECT_NE(recorder.At(i), recorder.At(i - 1));
  // A call of another shape is refused, and changes nothing.
  const std::size_t before = recorder.Count();
  // One argument instead of three, a string where the pid belongs, and an unknown method must each
  // fail the call.
  EXPECT_FALSE(bus_->Call(kFocusBusName, kFocusObjectPath, kFocusInterface, "Activated", {"uint32:5"}));
  EXPECT_FALSE(Activated("Six", "Sechs", "string:7"));
  EXPECT_FALSE(bus_->Call(kFocusBusName, kFocusObjectPath, kFocusInterface, "Other", {}));
  // A valid call afterwards shows that the source still works.
  ASSERT_TRUE(Activated("Seven", "", "uint32:0"));
  ASSERT_GE(recorder.WaitForClass(before, "Seven"), 0) << recorder.Describe();
  // Exactly one report more than before shows that the refused calls reported nothing.
  EXPECT_EQ(recorder.Count(), before + 1) << recorder.Describe();
}

TEST_F(DbusFocusTest, OneSubscriptionHoldsTheNameAtATime) {
  DbusFocusSource source("gnome-shell", bus_->Address());
  FocusRecorder first;
  auto one = source.Subscribe(first.Callback());
  ASSERT_NE(one, nullptr);
  // While the first subscription lives, a second Subscribe returns null.
  EXPECT_EQ(source.Subscribe([](const FocusedWindow&) {}), nullptr) << "two would share the desktop's reports";
  one.reset();  // gives the name back
  FocusRecorder second;
  auto two = source.Subscribe(second.Callback());
  ASSERT_NE(two, nullptr);
  ASSERT_TRUE(Activated("Eight", "Acht", "uint32:0"));
  ASSERT_GE(second.WaitForClass(0, "Eight"), 0) << second.Describe();
}

TEST_F(DbusFocusTest, CallbacksRunOnOneThreadThatEndsWithTheSubscription) {
  DbusFocusSource source("kwin", bus_->Address());
  FocusRecorder recorder;
  auto subscription = source.Subscribe(recorder.Callback());
  ASSERT_NE(subscription, nullptr);
  ASSERT_TRUE(Activated("Nine", "Neun", "uint32:0"));
  ASSERT_GE(recorder.WaitForClass(0, "Nine"), 0) << recorder.Describe();
  subscription.reset();  // joins: no callback runs after this
  const std::size_t after = recorder.Count();
  // With the subscription dropped, nobody owns the bus name, so the call itself fails and the
  // recorder gets nothing more.
  EXPECT_FALSE(Activated("Ten", "Zehn", "uint32:0")) << "nobody holds the name any more";
  EXPECT_EQ(recorder.Count(), after);
  // Every callback must have run on the same thread, and that thread is not the test's.
  const auto threads = recorder.Threads();
  for (const auto& id : threads) {
    EXPECT_EQ(id, threads.front());
    EXPECT_NE(id, std::this_thread::get_id());
  }
}

TEST_F(DbusFocusTest, TheBusGoingAwayLeavesNothingInFront) {
  // This test uses a bus of its own, because stopping it must not break the bus the other tests
  // share.
  BusSession own;
  ASSERT_TRUE(own.Error().empty()) << own.Error();
  DbusFocusSource source("kwin", own.Address());
  FocusRecorder recorder;
  auto subscription = source.Subscribe(recorder.Callback());
  ASSERT_NE(subscription, nullptr);
  ASSERT_TRUE(own.Call(kFocusBusName, kFocusObjectPath, kFocusInterface, "Activated",
                       {"string:Eleven", "string:Elf", "uint32:0"}));
  ASSERT_GE(recorder.WaitForClass(0, "Eleven"), 0) << recorder.Describe();
  const std::size_t from = recorder.Count();
  own.Stop();
  // Losing the bus must produce a report of an empty window, meaning nothing is known to be in
  // front.
  ASSERT_GE(recorder.WaitFor(from, [](const FocusedWindow& w) { return w == FocusedWindow{}; }), 0)
      << recorder.Describe();
}

// On Wayland, KWin and GNOME Shell are told apart by the session's
// desktop names; elsewhere (and on X11) this source is not chosen.
TEST_F(DbusFocusTest, PlatformSourceFollowsTheDesktop) {
  // WAYLAND_DISPLAY set and DISPLAY unset make this look like a Wayland session; no server has to
  // be at that path. The session bus is pointed at the test bus.
  ScopedVariable wayland("WAYLAND_DISPLAY", "/nonexistent/wayland-9");
  ScopedVariable x("DISPLAY", nullptr);
  ScopedVariable address("DBUS_SESSION_BUS_ADDRESS", bus_->Address().c_str());
  const struct {
    const char* desktops;
    const char* source;  // null: none
  } cases[] = {{"KDE", "kwin"}, {"ubuntu:GNOME", "gnome-shell"}, {"kde", "kwin"}, {"XFCE", nullptr},
               {"GNOME-Flashback:GNOMEX", nullptr}};
  // The cases require "kde" to match like "KDE", a GNOME entry to be found after a colon, and
  // "GNOMEX" and XFCE to give no source.
  for (const auto& c : cases) {
    ScopedVariable desktop("XDG_CURRENT_DESKTOP", c.desktops);
    auto source = PlatformFocusSource();
    if (!c.source) {
      EXPECT_EQ(source, nullptr) << c.desktops;
      continue;
    }
    ASSERT_NE(source, nullptr) << c.desktops;
    EXPECT_EQ(source->Name(), c.source) << c.desktops;
    FocusRecorder recorder;
    EXPECT_NE(source->Subscribe(recorder.Callback()), nullptr) << c.desktops << ": the session bus was not used";
  }
}

TEST(DbusFocusSource, NoBusNoSubscription) {
  // Nothing listens at that address, so Subscribe returns null instead of a subscription that
  // would never report.
  DbusFocusSource source("kwin", "unix:path=/nonexistent/bus");
  EXPECT_EQ(source.Subscribe([](const FocusedWindow&) {}), nullptr);
}

}  // namespace
}  // namespace kb::os
