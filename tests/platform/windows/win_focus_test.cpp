// The Windows focus source: two windows of a child process brought to the
// front with SetForegroundWindow, as the desktop would on a click.
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "app/follower_rig.h"
#include "platform/focus/focus_recorder.h"
#include "platform/os/platform_focus.h"
#include "platform/os/windows/win_focus.h"
#include "platform/os/windows/win_text.h"
#include "platform/windows/child_roles.h"

namespace kb::os::win {
namespace {

using kb::os::test::FocusRecorder;

// Manual-reset and unsignalled at first, so once the child sets it the event stays set for any
// later wait; the child opens it by the same name.
UniqueHandle NamedEvent(const std::wstring& name) { return UniqueHandle(::CreateEventW(nullptr, TRUE, FALSE, name.c_str())); }

// The child's windows ("KbFocusOne", "KbFocusTwo"), while it runs.
class ChildWindows {
 public:
  // The members are declared in this order, so both names and both events exist before the child
  // starts and looks them up.
  ChildWindows()
      : ready_name_(kb::test::UniqueName(L"focus-ready")),
        done_name_(kb::test::UniqueName(L"focus-done")),
        ready_(NamedEvent(ready_name_)),
        done_(NamedEvent(done_name_)),
        child_(kb::test::StartChild(L"focus-windows", {{L"KB_READY", ready_name_}, {L"KB_DONE", done_name_}})) {}
  // Setting done lets the child close its windows and end; the wait happens only if the child was
  // started at all.
  ~ChildWindows() {
    ::SetEvent(done_.get());
    if (child_) kb::test::WaitForExit(child_.get());
  }
  ChildWindows(const ChildWindows&) = delete;
  ChildWindows& operator=(const ChildWindows&) = delete;

  // False if the child never started or did not signal ready within 20 seconds.
  bool Ready() { return child_ && ::WaitForSingleObject(ready_.get(), 20000) == WAIT_OBJECT_0; }
  // Matches the window class only, not the title, and gives null when no such window exists.
  static HWND Find(const wchar_t* window_class) { return ::FindWindowW(window_class, nullptr); }

 private:
  std::wstring ready_name_;
  std::wstring done_name_;
  UniqueHandle ready_;
  UniqueHandle done_;
  UniqueHandle child_;
};

// The child is this same program started in a child role, so its windows report this executable.
constexpr const char* kThisProgram = "platform_windows_test.exe";

TEST(WinFocusSource, ReportsEachSwitchWithClassTitleAndExecutable) {
  auto source = PlatformFocusSource();
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->Name(), "windows");
  FocusRecorder recorder;
  auto subscription = source->Subscribe(recorder.Callback());
  ASSERT_NE(subscription, nullptr);
  // The first report is whatever is in front now.
  ASSERT_EQ(recorder.WaitFor(0, [](const FocusedWindow&) { return true; }), 0);

  ChildWindows child;
  ASSERT_TRUE(child.Ready());
  const struct {
    const wchar_t* window_class;
    FocusedWindow expected;
  } switches[] = {
      {L"KbFocusOne", {kThisProgram, "KbFocusOne", "Eins über"}},
      {L"KbFocusTwo", {kThisProgram, "KbFocusTwo", "Zwei"}},
      {L"KbFocusOne", {kThisProgram, "KbFocusOne", "Eins über"}},
  };
  for (const auto& s : switches) {
    // Counted before the switch, so the wait below only looks at reports that came after it.
    const std::size_t from = recorder.Count();
    const HWND window = ChildWindows::Find(s.window_class);
    ASSERT_NE(window, nullptr) << s.expected.window_class;
    ASSERT_TRUE(::SetForegroundWindow(window)) << s.expected.window_class;
    // A negative result means no report of that class arrived; otherwise it is the report's index.
    const long at = recorder.WaitForClass(from, s.expected.window_class);
    ASSERT_GE(at, 0) << recorder.Describe();
    // The third switch goes back to KbFocusOne, so a report equal to the first one must come again
    // after KbFocusTwo.
    EXPECT_EQ(recorder.At(static_cast<std::size_t>(at)), s.expected);
  }
  // Only changes are reported.
  for (std::size_t i = 1; i < recorder.Count(); ++i) EXPECT_NE(recorder.At(i), recorder.At(i - 1));
  subscription.reset();  // joins the hook's thread
  // Every callback must have run on one thread, the hook's own, and never on the test's thread.
  const auto threads = recorder.Threads();
  for (const auto& id : threads) {
    EXPECT_EQ(id, threads.front());
    EXPECT_NE(id, std::this_thread::get_id());
  }
}

TEST(WinFocusSource, ANewTitleOfTheWindowInFrontIsAChange) {
  WinFocusSource source;
  FocusRecorder recorder;
  auto subscription = source.Subscribe(recorder.Callback());
  ASSERT_NE(subscription, nullptr);
  ChildWindows child;
  ASSERT_TRUE(child.Ready());
  const HWND window = ChildWindows::Find(L"KbFocusTwo");
  ASSERT_TRUE(::SetForegroundWindow(window));
  ASSERT_GE(recorder.WaitForClass(0, "KbFocusTwo"), 0) << recorder.Describe();
  // Counted after the class report, so only a report made for the new title can match.
  const std::size_t from = recorder.Count();
  ::SetWindowTextW(window, L"Zwei neu");
  ASSERT_GE(recorder.WaitFor(from, [](const FocusedWindow& w) { return w.title == "Zwei neu"; }), 0)
      << recorder.Describe();
}

TEST(WinFocusSource, DroppedFromItsOwnCallbackEndsWithoutWaitingForItself) {
  WinFocusSource source;
  std::mutex mutex;
  std::condition_variable dropped_cv;
  bool dropped = false;
  std::unique_ptr<FocusSubscription> subscription;
  // Held until wait_for releases it, so the callback blocks on the mutex until subscription has
  // been assigned and has something to reset.
  std::unique_lock lock(mutex);
  subscription = source.Subscribe([&](const FocusedWindow&) {
    std::lock_guard inner(mutex);
    // Resetting from inside the callback must not wait for the thread it runs on; if it did,
    // dropped would never be set.
    subscription.reset();
    dropped = true;
    dropped_cv.notify_all();
  });
  ASSERT_NE(subscription, nullptr);
  // The 20 second limit turns such a hang into a failure.
  EXPECT_TRUE(dropped_cv.wait_for(lock, std::chrono::seconds(20), [&] { return dropped; }));
}

// From the desktop through the program's set switching to the filter
// driver: each switch between the child's windows puts the table of bound
// keys of the window's set (or of all other applications) into effect.
TEST(WinFocusSource, TheDriversTableFollowsTheWindowInFront) {
  constexpr std::uint16_t kF1 = 0x3A, kF2 = 0x3B, kF3 = 0x3C, kA = 0x04;
  app::test::FollowerRig rig;
  // The set with the empty name holds the keys of every application that has no set of its own.
  rig.WriteSet("", {app::test::Plays(kF1, kA)});
  rig.WriteSet("One", {app::test::Plays(kF2, kA), app::test::Plays(kF3, kA)});
  // Binds set One to windows of class KbFocusOne; the other fields are left empty.
  rig.WriteList({{"One", {{"", "KbFocusOne", ""}}}});
  WinFocusSource source;
  ASSERT_TRUE(rig.Start(source));  // before the child: Wine tells the hook of its threads
  ChildWindows child;
  ASSERT_TRUE(child.Ready());
  const struct {
    const wchar_t* window_class;
    const char* narrow_class;
    const char* set;
    std::vector<KeyCode> table;
  } switches[] = {
      {L"KbFocusOne", "KbFocusOne", "One", app::test::TableOf({kF2, kF3})},
      {L"KbFocusTwo", "KbFocusTwo", "", app::test::TableOf({kF1})},
      {L"KbFocusOne", "KbFocusOne", "One", app::test::TableOf({kF2, kF3})},
      {L"KbFocusTwo", "KbFocusTwo", "", app::test::TableOf({kF1})},
  };
  for (const auto& s : switches) {
    const HWND window = ChildWindows::Find(s.window_class);
    ASSERT_NE(window, nullptr) << s.narrow_class;
    ASSERT_TRUE(::SetForegroundWindow(window)) << s.narrow_class;
    // Fails if the rig never reports this class in front.
    ASSERT_TRUE(rig.SettleOnClass(s.narrow_class)) << s.narrow_class << " never came to the front";
    EXPECT_EQ(rig.InEffect(), s.set) << s.narrow_class;
    EXPECT_EQ(rig.Bound(), s.table) << s.narrow_class;
  }
  // After the last switch, KbFocusTwo of this program is in front.
  EXPECT_EQ(rig.Focused().executable, kThisProgram);
}

// A null window gives an all-default description.
TEST(WinFocusSource, DescribesNoWindowAsEmpty) { EXPECT_EQ(DescribeWindow(nullptr), FocusedWindow{}); }

}  // namespace
}  // namespace kb::os::win
