// The set of key assignments following the window in front, driven by the
// simulated focus source, with the real engine, monitor and filter driver.
#include "app/focus_follower.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "drivers/key_event_monitor.h"
#include "keys/app_sets.h"
#include "platform/os/sim/manual_clock.h"
#include "platform/os/sim/sim_filter_driver.h"
#include "platform/os/sim/sim_focus_source.h"
#include "platform/os/sim/sim_virtual_keyboard.h"
#include "playback/key_monitor_start.h"
#include "support/data_files.h"

namespace kb::app {
namespace {

using namespace std::chrono_literals;
using os::FocusedWindow;
using os::sim::SimFilterDriver;
using os::sim::SimHidSystem;
using os::sim::SimVirtualKeyboard;
using os::sim::VirtualEvent;

constexpr auto kPatience = 10s;  // a guard against a hang, never a pacing
constexpr std::uint16_t kKey = 0x3A, kA = 0x04, kB = 0x05, kC = 0x06;  // F1 plays A, B or C

// kGame is listed by the Game set given to SetSets below, and kEditor by the Missing set, whose
// file the fixture never writes.
const FocusedWindow kGame{"game", "Game", "Level 1"};
const FocusedWindow kEditor{"editor", "Editor", "notes.txt"};

// A DirectKey record for `key` with one item on `target`, both on keyboard page 0x07. The fixture
// uses it for F1 playing A in record.xml and B in the Game set.
KeyRecord DirectKey(std::uint16_t key, std::uint16_t target) {
  KeyRecord record;
  record.code = MakeKeyCode(0x07, key);
  record.play = static_cast<std::int32_t>(PlayMode::DirectKey);
  record.items = {{MakeKeyCode(0x07, target), 1, 0, ""}};
  return record;
}

// Takes DirectKey's code and swaps in the Toggle mode with two items on `target`, states 1 then 0,
// each with delay 5. ASwitchStopsPlaybackAndReleasesWhatItHolds relies on this record still
// playing after its first typed change.
KeyRecord Toggle(std::uint16_t key, std::uint16_t target) {
  KeyRecord record = DirectKey(key, target);
  record.play = static_cast<std::int32_t>(PlayMode::Toggle);
  record.items = {{MakeKeyCode(0x07, target), 1, 5, ""}, {MakeKeyCode(0x07, target), 0, 5, ""}};
  return record;
}

// Loads the file first so records already there stay, adds or replaces the given ones, then saves.
// The folder is made first because set files sit below the data folder. The ASSERT only returns
// from this helper, so a caller goes on after a failed save.
void WriteSet(const std::filesystem::path& file, const std::vector<KeyRecord>& records) {
  std::filesystem::create_directories(file.parent_path());
  KeyRecordStore store;
  store.Load(file);
  for (const KeyRecord& r : records) store.AddOrReplace(r);
  ASSERT_TRUE(store.Save());
}

// The owner's thread as the test runs it: posted work waits in a queue
// until the test drains it; the timer is one deadline the test fires.
class FocusFollowerTest : public ::testing::Test {
 protected:
  // Order matters here. The virtual keyboard is plugged in and opened before anything plays, and
  // both set files exist before the store loads record.xml and the monitor starts.
  FocusFollowerTest() {
    SimVirtualKeyboard::PlugInto(system, device);
    // Opens the control path synchronously and hands its handle to `keyboard`, the device the
    // engine plays on.
    keyboard.SetHandle(system.Open(SimVirtualKeyboard::ControlPath(), os::HidOpenMode::kSynchronous).handle);
    WriteSet(dir.path() / "record.xml", {DirectKey(kKey, kA)});
    WriteSet(AppSetFile(dir.path(), "Game"), {DirectKey(kKey, kB)});
    store.Load(dir.path() / "record.xml");
    registration = StartKeyMonitor(monitor, engine, store);
    follower.SetSwitched([this](const SetSwitchOutcome& outcome) { outcomes.push_back(outcome); });
    // Game matches by the first field, executable "game". Missing matches by the second field and
    // has no file, so it stands for a listed set with no assignments.
    follower.SetSets({{"Game", {{"game", "", ""}}}, {"Missing", {{"", "editor", ""}}}});
  }
  // The body runs before any member is destroyed, so the monitor stops and its registration goes
  // while the engine, store and driver still exist.
  ~FocusFollowerTest() override {
    monitor.Stop();
    registration.Reset();
  }

  // Swaps the queue out under the lock and runs it unlocked. Work that posts again then lands in
  // `posted` for the next Drain instead of blocking on the non-recursive `mutex`.
  void Drain() {
    std::vector<std::function<void()>> work;
    {
      std::lock_guard lock(mutex);
      work.swap(posted);
    }
    for (auto& fn : work) fn();
  }
  // Moves the clock by `step` and fires the timer when it is due by then.
  void Pass(os::Clock::Duration step) {
    // Drains first, so a focus change posted since the last step arms the timer before this step's
    // time is counted.
    Drain();
    clock.Advance(step);
    // `armed` holds the wait left on the one timer. A step that reaches it clears it and fires
    // OnTimer once; a shorter step only shortens it. E.g. an armed 150 ms after Pass(100ms) keeps
    // 50 ms, and Pass(50ms) then fires it. A wait that OnTimer arms anew waits for the next Pass.
    if (armed && *armed <= step) {
      armed.reset();
      follower.OnTimer();
    } else if (armed) {
      *armed -= step;
    }
  }
  // A key press and release; waits until the virtual keyboard typed
  // `changes` key changes in all.
  bool Tap(std::size_t changes) {
    driver.InjectKey(0x07, kKey, true);
    driver.InjectKey(0x07, kKey, false);
    return WaitForTyped(changes);
  }
  // The log counts every key change since the fixture was built, so `changes` is a running total:
  // 2 after the first Tap, 4 after the second.
  bool WaitForTyped(std::size_t changes) {
    return device->WaitForLog([&](const std::vector<VirtualEvent>& log) { return log.size() >= changes; },
                              kPatience);
  }
  // Counts presses only, so one F1 tap adds one here while it adds two to the log.
  std::size_t Presses(std::uint16_t usage) const { return device->KeyTimes(usage, true).size(); }

  test::TempDir dir;
  SimFilterDriver driver;
  SimHidSystem system;
  std::shared_ptr<SimVirtualKeyboard> device = std::make_shared<SimVirtualKeyboard>();
  VHidev keyboard;
  KeyRecordStore store;
  os::sim::ManualClock clock;
  // Members are built in declaration order, so the engine, monitor, active set and follower each
  // find what they take already constructed.
  PlaybackEngine engine{store, keyboard};
  KeyEventMonitor monitor{driver};
  MonitorRegistration registration;
  ActiveSet active{store, engine, monitor, dir.path() / "record.xml", dir.path()};
  std::mutex mutex;
  std::vector<std::function<void()>> posted;
  std::optional<os::Clock::Duration> armed;
  // The follower posts its work through the first lambda into `posted`, which only Drain runs. It
  // arms its timer through the second, which only records the wait for Pass, so nothing runs
  // unless the test drives it.
  FocusFollower follower{active, clock,
                         [this](std::function<void()> fn) {
                           std::lock_guard lock(mutex);
                           posted.push_back(std::move(fn));
                         },
                         [this](os::Clock::Duration wait) { armed = wait; }};
  std::vector<SetSwitchOutcome> outcomes;
  os::sim::SimFocusSource source;
};

TEST_F(FocusFollowerTest, TheSetFollowsTheWindowThatStays) {
  ASSERT_TRUE(follower.Start(&source));
  EXPECT_EQ(follower.SourceName(), "simulated");
  // F1's press and release give A's press and release under the default set.
  ASSERT_TRUE(Tap(2));
  EXPECT_EQ(Presses(kA), 1u);  // no window yet: the default set

  source.Focus(kGame);
  Pass(100ms);
  EXPECT_TRUE(outcomes.empty()) << "switched before the window settled";
  // After 150 ms in all the Game set takes over, and the same store now points at the Game set's
  // file.
  Pass(50ms);
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].name, "Game");
  EXPECT_EQ(follower.InEffect(), "Game");
  EXPECT_EQ(store.path(), AppSetFile(dir.path(), "Game"));
  // Two more changes, 4 in all, come from B; A keeps the one press from before.
  ASSERT_TRUE(Tap(4));
  EXPECT_EQ(Presses(kB), 1u);
  EXPECT_EQ(Presses(kA), 1u);

  source.Focus(kEditor);  // listed, but its set has no file yet: no assignments
  Pass(150ms);
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_TRUE(outcomes[1].read);
  // The Missing set has no file, yet its outcome counts as read, and the driver binds no key.
  EXPECT_TRUE(driver.BoundKeys().empty());
  const std::size_t delivered = driver.DeliveredEventCount();
  // Injected directly instead of through Tap, since no virtual key is typed that could be waited
  // for.
  driver.InjectKey(0x07, kKey, true);
  driver.InjectKey(0x07, kKey, false);
  EXPECT_EQ(driver.ReachedSystem().size(), 2u) << "an empty set keeps no key from the system";
  // The engine hears them too; they must be behind it before the next
  // switch, or it would play them with the next set's records. The monitor
  // waits again only once it handed the last one on.
  ASSERT_TRUE(driver.WaitForDelivered(delivered + 2, kPatience));
  ASSERT_TRUE(driver.WaitForPendingWait(kPatience));

  source.Focus({"browser", "Browser", ""});  // not listed: the default keys are back
  // The browser is in no set, so record.xml comes back and F1 is bound again.
  Pass(150ms);
  ASSERT_EQ(outcomes.size(), 3u);
  EXPECT_EQ(outcomes[2].name, "");
  EXPECT_EQ(driver.BoundKeys(), std::vector<KeyCode>{MakeKeyCode(0x07, kKey)});
  // Six changes in all: the third tap plays A again.
  ASSERT_TRUE(Tap(6));
  EXPECT_EQ(Presses(kA), 2u);
  EXPECT_TRUE(device->NothingDown());
  // Seen holds three windows, with the latest at the front.
  EXPECT_EQ(follower.Seen().size(), 3u);
  EXPECT_EQ(follower.Seen().front().executable, "browser");
}

TEST_F(FocusFollowerTest, QuickAlternationSwitchesNothing) {
  ASSERT_TRUE(follower.Start(&source));
  // Settles the start first, so the driver's request count is taken after any start-up table.
  Pass(150ms);
  const std::size_t tables = driver.Requests().size();
  // Each window stays only 60 ms, less than the 100 ms that was not enough for a switch in the
  // first test, so no table is expected while they alternate.
  for (int i = 0; i < 10; ++i) {
    source.Focus(i % 2 ? kEditor : kGame);
    Pass(60ms);
  }
  source.Focus(FocusedWindow{"browser", "", ""});
  // 149 ms stays just under the 150 ms after which the first test saw its switch; the next 1 ms
  // reaches it.
  Pass(149ms);
  EXPECT_TRUE(outcomes.empty());
  EXPECT_EQ(driver.Requests().size(), tables) << "a table went to the driver while the windows alternated";
  Pass(1ms);
  EXPECT_TRUE(outcomes.empty()) << "the window that stayed asks for the set in effect";
}

TEST_F(FocusFollowerTest, AKeyHeldAcrossASwitchReleasesWhereItWasPressed) {
  ASSERT_TRUE(follower.Start(&source));
  // Held under the default set, so A goes down and stays down.
  driver.InjectKey(0x07, kKey, true);
  ASSERT_TRUE(WaitForTyped(1));
  EXPECT_EQ(Presses(kA), 1u);
  source.Focus(kGame);
  Pass(150ms);
  ASSERT_EQ(follower.InEffect(), "Game");
  EXPECT_FALSE(device->NothingDown()) << "the held key's own key went up before its release";
  // The release comes after Game is in effect. It must lift A, the key its own press played, and
  // play nothing of B.
  driver.InjectKey(0x07, kKey, false);
  ASSERT_TRUE(WaitForTyped(2));
  EXPECT_EQ(device->KeyTimes(kA, false).size(), 1u);
  EXPECT_EQ(Presses(kB), 0u) << "the release played the new set's key";
  EXPECT_TRUE(device->NothingDown());
}

TEST_F(FocusFollowerTest, ASwitchStopsPlaybackAndReleasesWhatItHolds) {
  // record.xml now holds a Toggle record for F1 playing C, and Switch("") reloads it into the
  // store.
  WriteSet(dir.path() / "record.xml", {Toggle(kKey, kC)});
  active.Switch("");
  ASSERT_TRUE(follower.Start(&source));
  // One tap starts the toggle, which is still playing after its first typed change.
  driver.InjectKey(0x07, kKey, true);
  driver.InjectKey(0x07, kKey, false);
  ASSERT_TRUE(WaitForTyped(1));
  ASSERT_TRUE(engine.Playing());
  source.Focus(kGame);
  // The switch to Game must stop playback and leave none of its keys down.
  Pass(150ms);
  EXPECT_FALSE(engine.Playing());
  EXPECT_TRUE(device->NothingDown());
}

TEST_F(FocusFollowerTest, AnUnreadableSetFileIsKeptAndTheDefaultKeysPlay) {
  // The Game set's file is cut off inside a tag, so it cannot be read.
  test::WriteBytes(AppSetFile(dir.path(), "Game"), "<record code=\"7003a\" play=\"1\"");
  ASSERT_TRUE(follower.Start(&source));
  source.Focus(kGame);
  Pass(150ms);
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].name, "Game");
  // The outcome is not read, and `kept` names a copy holding the broken file's exact bytes.
  EXPECT_FALSE(outcomes[0].read);
  ASSERT_TRUE(outcomes[0].kept);
  EXPECT_EQ(test::ReadBytes(*outcomes[0].kept), "<record code=\"7003a\" play=\"1\"");
  EXPECT_EQ(store.path(), dir.path() / "record.xml") << "a save would go over the unreadable file";
  // F1 still plays A from the default set.
  ASSERT_TRUE(Tap(2));
  EXPECT_EQ(Presses(kA), 1u);
}

TEST_F(FocusFollowerTest, ChangesFromAnotherThreadWaitForTheOwnersThread) {
  ASSERT_TRUE(follower.Start(&source));
  // Focus runs on another thread, and the follower only posts its handling there, so the window in
  // front changes only once the test's Drain runs that work.
  std::thread desktop([this] { source.Focus(kGame); });
  desktop.join();
  EXPECT_EQ(follower.Focused(), FocusedWindow{}) << "the change ran on the source's thread";
  Drain();
  EXPECT_EQ(follower.Focused(), kGame);
}

TEST_F(FocusFollowerTest, WithoutASourceTheDefaultSetStays) {
  // Start fails with no source and with a source that gives no subscription; either way nothing is
  // followed and the default set stays.
  EXPECT_FALSE(follower.Start(nullptr));
  source.SetUnavailable(true);
  EXPECT_FALSE(follower.Start(&source));
  EXPECT_FALSE(follower.Following());
  EXPECT_EQ(follower.InEffect(), "");
}

// Builds its own objects instead of using the fixture, so the follower can end in an inner scope
// while its posted work outlives it.
TEST(FocusFollowerLifetime, WorkPostedBeforeTheEndDoesNothing) {
  std::vector<std::function<void()>> posted;
  os::sim::ManualClock clock;
  os::sim::SimFocusSource source;
  SimFilterDriver driver;
  VHidev keyboard;
  KeyRecordStore store;
  PlaybackEngine engine{store, keyboard};
  KeyEventMonitor monitor{driver};
  test::TempDir dir;
  ActiveSet active{store, engine, monitor, dir.path() / "record.xml", dir.path()};
  {
    FocusFollower follower(
        active, clock, [&](std::function<void()> fn) { posted.push_back(std::move(fn)); }, [](auto) {});
    ASSERT_TRUE(follower.Start(&source));
    source.Focus(kGame);
  }
  // Destroying the follower dropped its subscription.
  EXPECT_EQ(source.SubscriberCount(), 0u);
  ASSERT_EQ(posted.size(), 2u);  // the window at the start, then the game
  for (auto& fn : posted) fn();  // must not reach the follower that is gone
}

}  // namespace
}  // namespace kb::app
