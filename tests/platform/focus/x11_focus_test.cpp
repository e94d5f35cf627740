// The X11 source against a real X server (Xvfb) and window manager
// (openbox): windows of this test, switched as a user would (xdotool).
#include "platform/os/linux/x11_focus.h"

#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/focus/desktop_session.h"
#include "platform/focus/session_suite.h"
#include "platform/focus/x11_client.h"
#include "platform/focus/focus_recorder.h"
#include "platform/os/platform_focus.h"

namespace kb::os {
namespace {

using test::FocusRecorder;
using test::Client;
using test::WindowProps;
using test::ScopedVariable;
using test::X11Session;
using test::SessionSuite;

// Reads the machine name into a zero-filled 256-byte buffer and lets gethostname write at most 255
// bytes, so the last byte stays zero and the string ends even when the name is cut short. The
// cases give this name beside the process number to mark a process as one of this machine's.
std::string Host() {
  std::array<char, 256> name{};
  ::gethostname(name.data(), name.size() - 1);
  return name.data();
}

class X11FocusTest : public SessionSuite<X11Session> {
 protected:
  void SetUp() override {
    SessionSuite::SetUp();
    // A skipped suite may have no display to connect to, so no client is made.
    if (IsSkipped()) return;
    client_ = std::make_unique<Client>(session_->Display());
    ASSERT_TRUE(client_->Ok());
  }

  // xdotool runs with DISPLAY set to this session's display, so the window manager switches to the
  // window just as it would for a user. The result is whether the command succeeded, not whether
  // focus has been reported yet.
  bool Activate(xcb_window_t window) {
    return test::Run({"xdotool", "windowactivate", std::to_string(window)}, {{"DISPLAY", session_->Display()}});
  }

  std::unique_ptr<Client> client_;
};

// One row: the properties a window is opened with, and the report the source should give once that
// window is in front.
struct WindowCase {
  const char* name;
  WindowProps props;
  FocusedWindow expected;
};

// The test's own program stands behind its windows' process number.
constexpr const char* kThisProgram = "platform_focus_x11_test";

// The WM_CLASS strings hold NULs, so each is built with an explicit length: instance, NUL, class,
// NUL. For example, "one\0KbFocusOne\0" is 3 + 1 + 10 + 1 = 15 bytes. The expected report takes
// the class part, prefers the second title over the third (the first row reports the Unicode one),
// and reads the Latin-1 byte in the second row as ö. It names this program only when the process
// number is this process's and the machine is either this one or not given.
std::vector<WindowCase> WindowCases() {
  const auto self = static_cast<std::uint32_t>(::getpid());
  return {
      {"modern", {std::string("one\0KbFocusOne\0", 15), "Eins – ünïcode", "fallback", self, Host()},
       {kThisProgram, "KbFocusOne", "Eins – ünïcode"}},
      {"legacy title in Latin-1, no process",
       {std::string("two\0KbFocusTwo\0", 15), std::nullopt, "Zw\xF6lf", std::nullopt, std::nullopt},
       {"", "KbFocusTwo", "Zwölf"}},
      {"process on another machine",
       {std::string("three\0KbFocusThree\0", 19), "Drei", std::nullopt, self, "elsewhere.example"},
       {"", "KbFocusThree", "Drei"}},
      {"no machine named: the process is local",
       {std::string("four\0KbFocusFour\0", 17), "Vier", std::nullopt, self, std::nullopt},
       {kThisProgram, "KbFocusFour", "Vier"}},
  };
}

TEST_F(X11FocusTest, ReportsEachSwitchWithClassTitleAndExecutable) {
  X11FocusSource source(session_->Display());
  EXPECT_EQ(source.Name(), "x11");
  FocusRecorder recorder;
  auto subscription = source.Subscribe(recorder.Callback());
  ASSERT_NE(subscription, nullptr);
  // The first report is the window in front now: none yet.
  ASSERT_EQ(recorder.WaitFor(0, [](const FocusedWindow&) { return true; }), 0);
  EXPECT_EQ(recorder.At(0), FocusedWindow{});

  const auto cases = WindowCases();
  std::vector<xcb_window_t> windows;
  for (const auto& c : cases) {
    // Only reports made after this window opens are searched, so an earlier report of the same
    // class cannot match.
    const std::size_t from = recorder.Count();
    windows.push_back(client_->Open(c.props));
    ASSERT_NE(windows.back(), XCB_WINDOW_NONE) << c.name;
    ASSERT_TRUE(Activate(windows.back()));
    // Reports for other windows may come before the wanted one, so the search is by class rather
    // than taking the next report. A negative index means it never came.
    const long at = recorder.WaitForClass(from, c.expected.window_class);
    ASSERT_GE(at, 0) << c.name << ": " << recorder.Describe();
    EXPECT_EQ(recorder.At(static_cast<std::size_t>(at)), c.expected) << c.name;
  }
  // Back and forth, in an order unlike the opening one.
  for (const std::size_t i : {0U, 2U, 1U, 3U, 0U}) {
    const std::size_t from = recorder.Count();
    ASSERT_TRUE(Activate(windows[i]));
    const long at = recorder.WaitForClass(from, cases[i].expected.window_class);
    ASSERT_GE(at, 0) << cases[i].name << ": " << recorder.Describe();
    EXPECT_EQ(recorder.At(static_cast<std::size_t>(at)), cases[i].expected) << cases[i].name;
  }
  // Only changes are reported: never the same window twice in a row.
  for (std::size_t i = 1; i < recorder.Count(); ++i) EXPECT_NE(recorder.At(i), recorder.At(i - 1));
  for (const xcb_window_t w : windows) client_->Close(w);
}

TEST_F(X11FocusTest, ReportsTitleChangesAndTheWindowGoing) {
  // The window is in front before the source exists, so the source's first report already
  // describes it.
  const xcb_window_t window = client_->Open({std::string("five\0KbFocusFive\0", 17), "Before", std::nullopt,
                                             std::nullopt, std::nullopt});
  ASSERT_TRUE(Activate(window));
  X11FocusSource source(session_->Display());
  FocusRecorder recorder;
  auto subscription = source.Subscribe(recorder.Callback());
  ASSERT_NE(subscription, nullptr);
  ASSERT_GE(recorder.WaitFor(0, [](const FocusedWindow& w) { return w.title == "Before"; }), 0)
      << recorder.Describe();

  std::size_t from = recorder.Count();
  // The class stays the same while only the title changes, so the "After" report shows that the
  // source watches the title of the window in front, not just switches between windows.
  client_->SetTitle(window, "After");
  const long renamed = recorder.WaitFor(from, [](const FocusedWindow& w) { return w.title == "After"; });
  ASSERT_GE(renamed, 0) << recorder.Describe();
  EXPECT_EQ(recorder.At(static_cast<std::size_t>(renamed)).window_class, "KbFocusFive");

  // With the last window closed nothing is in front.
  from = recorder.Count();
  client_->Close(window);
  ASSERT_GE(recorder.WaitFor(from, [](const FocusedWindow& w) { return w == FocusedWindow{}; }), 0)
      << recorder.Describe();
}

// A client that ends frees its window numbers, and the server hands them
// out again: the next client's window may carry the number of the one in
// front before, yet it is another window.
TEST_F(X11FocusTest, AWindowUnderAReusedNumberIsDescribedAfresh) {
  X11FocusSource source(session_->Display());
  FocusRecorder recorder;
  auto subscription = source.Subscribe(recorder.Callback());
  ASSERT_NE(subscription, nullptr);
  xcb_window_t numbers[2] = {};
  const char* classes[2] = {"KbFocusFirstClient", "KbFocusSecondClient"};
  for (int i = 0; i < 2; ++i) {
    // The client lives for one iteration only, so the first connection has ended before the second
    // one opens its window. Searching from 0 is enough because each class appears for the first
    // time in its own iteration.
    Client client(session_->Display());
    const std::string wm_class = std::string("c\0", 2) + classes[i] + std::string(1, '\0');
    numbers[i] = client.Open({wm_class, classes[i], {}, {}, {}});
    ASSERT_TRUE(Activate(numbers[i]));
    ASSERT_GE(recorder.WaitForClass(0, classes[i]), 0) << recorder.Describe();
  }
  // The test passes whether or not the server reuses the number; the property only records which
  // case this run met.
  RecordProperty("number_reused", numbers[0] == numbers[1] ? "yes" : "no");
}

TEST_F(X11FocusTest, CallbacksRunOnOneThreadThatEndsWithTheSubscription) {
  X11FocusSource source(session_->Display());
  FocusRecorder recorder;
  auto subscription = source.Subscribe(recorder.Callback());
  ASSERT_NE(subscription, nullptr);
  const xcb_window_t one = client_->Open({std::string("six\0KbFocusSix\0", 15), "Six", {}, {}, {}});
  ASSERT_TRUE(Activate(one));
  ASSERT_GE(recorder.WaitForClass(0, "KbFocusSix"), 0) << recorder.Describe();
  subscription.reset();  // joins: no callback runs after this
  const std::size_t after = recorder.Count();
  const xcb_window_t two = client_->Open({std::string("seven\0KbFocusSeven\0", 19), "Seven", {}, {}, {}});
  ASSERT_TRUE(Activate(two));
  // A second subscription sees the new window; the dropped one stays quiet.
  FocusRecorder witness;
  auto watching = source.Subscribe(witness.Callback());
  ASSERT_GE(witness.WaitForClass(0, "KbFocusSeven"), 0) << witness.Describe();
  EXPECT_EQ(recorder.Count(), after);
  // Every callback ran on the same thread, and that thread was not the test's.
  const auto threads = recorder.Threads();
  for (const auto& id : threads) {
    EXPECT_EQ(id, threads.front());
    EXPECT_NE(id, std::this_thread::get_id());
  }
  client_->Close(one);
  client_->Close(two);
}

TEST_F(X11FocusTest, DroppedFromItsOwnCallbackEndsWithoutWaitingForItself) {
  X11FocusSource source(session_->Display());
  std::mutex mutex;
  std::condition_variable dropped_cv;
  bool dropped = false;
  std::unique_ptr<FocusSubscription> subscription;
  int calls = 0;
  // The test holds the mutex before Subscribe. The callback's lock_guard therefore blocks until
  // wait_for releases it, by which time `subscription` has been assigned and the reset inside the
  // callback drops the real subscription. `calls` staying at 1 shows that no callback follows the
  // drop.
  std::unique_lock lock(mutex);
  subscription = source.Subscribe([&](const FocusedWindow&) {
    std::lock_guard inner(mutex);
    ++calls;
    subscription.reset();
    dropped = true;
    dropped_cv.notify_all();
  });
  ASSERT_NE(subscription, nullptr);
  ASSERT_TRUE(dropped_cv.wait_for(lock, std::chrono::seconds(20), [&] { return dropped; }));
  EXPECT_EQ(calls, 1);
}

TEST_F(X11FocusTest, TheDisplayGoingAwayLeavesNothingInFront) {
  // A session of its own, so stopping its server leaves the shared session_ running for the other
  // tests. For the same reason, xdotool is run directly with this display rather than through
  // Activate.
  X11Session own;
  ASSERT_TRUE(own.Error().empty()) << own.Error();
  Client client(own.Display());
  X11FocusSource source(own.Display());
  FocusRecorder recorder;
  auto subscription = source.Subscribe(recorder.Callback());
  ASSERT_NE(subscription, nullptr);
  const xcb_window_t window = client.Open({std::string("eight\0KbFocusEight\0", 19), "Eight", {}, {}, {}});
  ASSERT_TRUE(test::Run({"xdotool", "windowactivate", std::to_string(window)}, {{"DISPLAY", own.Display()}}));
  ASSERT_GE(recorder.WaitForClass(0, "KbFocusEight"), 0) << recorder.Describe();
  const std::size_t from = recorder.Count();
  own.StopServer();
  ASSERT_GE(recorder.WaitFor(from, [](const FocusedWindow& w) { return w == FocusedWindow{}; }), 0)
      << recorder.Describe();
}

TEST_F(X11FocusTest, NoDisplayNoSubscription) {
  // No server answers on this display, so the source cannot connect and gives no subscription.
  X11FocusSource source(":4093");
  EXPECT_EQ(source.Subscribe([](const FocusedWindow&) {}), nullptr);
}

TEST_F(X11FocusTest, PlatformSourceFollowsTheSession) {
  {
    // Each ScopedVariable holds its value only until the block's closing brace, so the second
    // block does not see the first block's settings.
    ScopedVariable wayland("WAYLAND_DISPLAY", nullptr);
    ScopedVariable x("DISPLAY", nullptr);
    EXPECT_EQ(PlatformFocusSource(), nullptr);
  }
  {
    // A Wayland display that is not there: X11 (Xwayland) is what is left.
    ScopedVariable wayland("WAYLAND_DISPLAY", "/nonexistent/wayland-9");
    // DISPLAY names the test session, so the X11 source that is chosen can connect, and its
    // Subscribe succeeds.
    ScopedVariable x("DISPLAY", session_->Display().c_str());
    auto source = PlatformFocusSource();
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->Name(), "x11");
    FocusRecorder recorder;
    EXPECT_NE(source->Subscribe(recorder.Callback()), nullptr);
  }
}

}  // namespace
}  // namespace kb::os
