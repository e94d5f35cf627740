#include "playback/playback_engine.h"

#include <gtest/gtest.h>

#include "contracts/filter_protocol.h"
#include "platform/os/sim/manual_clock.h"
#include "platform/os/sim/sim_virtual_keyboard.h"

namespace kb {
namespace {

using namespace std::chrono_literals;
using os::sim::SimHidSystem;
using os::sim::SimVirtualKeyboard;
using os::sim::VirtualEvent;

constexpr auto kPatience = 10s;  // a guard against a hang, never a pacing
constexpr std::uint16_t kKey = 0x10, kOther = 0x11, kThird = 0x12;  // physical keys M, N, O
constexpr std::uint16_t kA = 0x04, kB = 0x05, kC = 0x06;           // what they type

KeyRecord Record(std::uint16_t key, PlayMode mode, std::vector<MacroEvent> items, std::int32_t repeat = 1) {
  KeyRecord r;
  r.code = MakeKeyCode(0x07, key);
  r.play = static_cast<std::int32_t>(mode);
  r.repeat = repeat;
  r.items = std::move(items);
  return r;
}

// Types `usage` down and up, 2 ms each.
std::vector<MacroEvent> Tap(std::uint16_t usage) {
  return {{MakeKeyCode(0x07, usage), 1, 2, ""}, {MakeKeyCode(0x07, usage), 0, 2, ""}};
}

class PlaybackEngineTest : public ::testing::Test {
 protected:
  PlaybackEngineTest() {
    SimVirtualKeyboard::PlugInto(system, device);
    keyboard.SetHandle(system.Open(SimVirtualKeyboard::ControlPath(), os::HidOpenMode::kSynchronous).handle);
  }
  void TearDown() override {
    engine.reset();
    EXPECT_TRUE(device->NothingDown()) << "a key stayed down";
    EXPECT_EQ(device->RejectedCount(), 0u);
  }
  void Press(std::uint16_t key) { engine->OnKeyEvent(0x07, key, true); }
  void Release(std::uint16_t key) { engine->OnKeyEvent(0x07, key, false); }
  std::size_t Presses(std::uint16_t usage) { return device->KeyTimes(usage, true).size(); }
  // Waits until `usage` has gone down `n` times in all.
  bool WaitForPresses(std::uint16_t usage, std::size_t n) {
    return device->WaitForLog(
        [&](const std::vector<VirtualEvent>& log) {
          std::size_t count = 0;
          for (const auto& e : log) count += e.kind == VirtualEvent::Kind::kKey && e.usage == usage && e.pressed;
          return count >= n;
        },
        kPatience);
  }
  bool WaitUntilIdle() {
    for (auto until = std::chrono::steady_clock::now() + kPatience; std::chrono::steady_clock::now() < until;) {
      if (!engine->Playing()) return true;
      std::this_thread::yield();
    }
    return false;
  }

  SimHidSystem system;
  std::shared_ptr<SimVirtualKeyboard> device = std::make_shared<SimVirtualKeyboard>();
  VHidev keyboard;
  KeyRecordStore store;
  std::unique_ptr<PlaybackEngine> engine = std::make_unique<PlaybackEngine>(store, keyboard);
};

TEST_F(PlaybackEngineTest, MacroPlaysItsCountThenReleasesEverything) {
  store.AddOrReplace(Record(kKey, PlayMode::Macro, {{0x70004, 1, 1, ""}, {0x700E1, 1, 1, ""}}, 3));
  Press(kKey);
  Release(kKey);
  ASSERT_TRUE(WaitUntilIdle());
  engine->Thread().Stop();
  EXPECT_EQ(Presses(kA), 1u) << "A stays down between passes, pressed once";
  EXPECT_TRUE(device->NothingDown());
}

TEST_F(PlaybackEngineTest, ToggleStartsStopsAndStartsAgain) {
  store.AddOrReplace(Record(kKey, PlayMode::Toggle, Tap(kA)));
  Press(kKey);
  Release(kKey);
  ASSERT_TRUE(WaitForPresses(kA, 2));
  Press(kKey);  // returns once the worker has ended
  EXPECT_FALSE(engine->Playing());
  EXPECT_TRUE(device->NothingDown());
  const std::size_t after_stop = Presses(kA);
  Release(kKey);
  Press(kKey);
  ASSERT_TRUE(WaitForPresses(kA, after_stop + 2));
  EXPECT_TRUE(engine->Playing());
}

TEST_F(PlaybackEngineTest, WhileHeldStopsOnReleaseOfItsKeyOnly) {
  store.AddOrReplace(Record(kKey, PlayMode::WhileHeld, {{0x70004, 1, 2, ""}, {0x70005, 1, 2, ""}}));
  Press(kKey);
  ASSERT_TRUE(WaitForPresses(kA, 1));
  Release(kOther);
  EXPECT_TRUE(engine->Playing());
  Release(kKey);
  EXPECT_FALSE(engine->Playing());
  EXPECT_TRUE(device->NothingDown());
}

TEST_F(PlaybackEngineTest, UntilOtherKeyIgnoresItsOwnKeyAndSwallowsTheStoppingPress) {
  store.AddOrReplace(Record(kKey, PlayMode::UntilOtherKey, Tap(kA)));
  store.AddOrReplace(Record(kOther, PlayMode::Macro, Tap(kB)));
  Press(kKey);
  ASSERT_TRUE(WaitForPresses(kA, 1));
  Press(kKey);
  const std::size_t before = Presses(kA);
  ASSERT_TRUE(WaitForPresses(kA, before + 1)) << "still playing";
  Press(kOther);
  EXPECT_FALSE(engine->Playing());
  EXPECT_EQ(engine->CurrentRecord().play, 0);
  EXPECT_EQ(Presses(kB), 0u) << "the stopping press starts nothing";
  Press(kOther);  // now it plays its own record
  ASSERT_TRUE(WaitForPresses(kB, 1));
}

TEST_F(PlaybackEngineTest, UntilAnyKeyStopsOnItsOwnKeyToo) {
  store.AddOrReplace(Record(kKey, PlayMode::UntilAnyKey, Tap(kA)));
  Press(kKey);
  ASSERT_TRUE(WaitForPresses(kA, 1));
  Release(kKey);
  EXPECT_TRUE(engine->Playing());
  Press(kKey);
  EXPECT_FALSE(engine->Playing());
  EXPECT_EQ(engine->CurrentRecord().play, 0);
}

// A filter that does not name unbound keys reports them all as one key; no
// record may answer to it, even one whose code (from a hand-made file) is
// the same.
TEST_F(PlaybackEngineTest, AnUnnamedKeyPlaysNoRecordAndForwardsNothing) {
  for (PlayMode mode : {PlayMode::DirectKey, PlayMode::Macro}) {
    KeyRecord claiming = Record(0, mode, Tap(kB));
    claiming.code = kAnonymousKeyCode;
    store.AddOrReplace(claiming);
    engine->OnKeyEvent(kAnonymousKeyPage, kAnonymousKeyUsage, true);
    EXPECT_FALSE(engine->Playing()) << "mode " << static_cast<int>(mode);
    engine->OnKeyEvent(kAnonymousKeyPage, kAnonymousKeyUsage, false);
    engine->Thread().Stop();
    EXPECT_TRUE(device->Log().empty()) << "an unnamed key typed something, mode " << static_cast<int>(mode);
  }
}

// Playback that another key ends is ended by an unnamed one.
TEST_F(PlaybackEngineTest, AnUnnamedPressStopsWhatAnotherKeyStops) {
  for (PlayMode mode : {PlayMode::UntilOtherKey, PlayMode::UntilAnyKey}) {
    store.AddOrReplace(Record(kKey, mode, Tap(kA)));
    Press(kKey);
    ASSERT_TRUE(WaitForPresses(kA, 1));
    engine->OnKeyEvent(kAnonymousKeyPage, kAnonymousKeyUsage, false);
    EXPECT_TRUE(engine->Playing()) << "a release stopped mode " << static_cast<int>(mode);
    engine->OnKeyEvent(kAnonymousKeyPage, kAnonymousKeyUsage, true);
    EXPECT_FALSE(engine->Playing()) << "mode " << static_cast<int>(mode);
    EXPECT_EQ(engine->CurrentRecord().play, 0);
    EXPECT_TRUE(device->NothingDown());
    Release(kKey);
  }
}

TEST_F(PlaybackEngineTest, MacroInterruptsCombination) {
  store.AddOrReplace(Record(kKey, PlayMode::Combination, Tap(kA), -1));
  store.AddOrReplace(Record(kOther, PlayMode::Macro, Tap(kB), 1));
  Press(kKey);
  ASSERT_TRUE(WaitForPresses(kA, 2));
  Press(kOther);
  const std::size_t a_presses = Presses(kA);
  ASSERT_TRUE(WaitForPresses(kB, 1));
  ASSERT_TRUE(WaitUntilIdle());
  EXPECT_EQ(Presses(kA), a_presses) << "the combination ended";
  EXPECT_EQ(engine->CurrentRecord().play, static_cast<std::int32_t>(PlayMode::Macro));
}

TEST_F(PlaybackEngineTest, RepeatZeroPlaysNothingButStopsCurrentPlayback) {
  store.AddOrReplace(Record(kKey, PlayMode::Toggle, Tap(kA)));
  store.AddOrReplace(Record(kOther, PlayMode::Macro, Tap(kB), 0));
  Press(kKey);
  ASSERT_TRUE(WaitForPresses(kA, 1));
  Press(kOther);
  EXPECT_FALSE(engine->Playing());
  EXPECT_TRUE(device->NothingDown());
  EXPECT_EQ(Presses(kB), 0u);
}

TEST_F(PlaybackEngineTest, DirectKeyMediaKeyFollowsTheAssignedKey) {
  store.AddOrReplace(Record(kKey, PlayMode::DirectKey, {{0xC00E9, 1, 0, "Volume Up"}}));
  Press(kKey);
  EXPECT_EQ(device->ConsumerUsage(), 0xE9);
  EXPECT_FALSE(engine->Thread().HasWorker());
  Release(kKey);
  EXPECT_EQ(device->ConsumerUsage(), 0);
}

// The three ways a forwarded key used to stay down.
TEST_F(PlaybackEngineTest, ForwardedKeyGoesUpWhenItsRecordChangedBeforeTheRelease) {
  store.AddOrReplace(Record(kKey, PlayMode::DirectKey, {{0x70006, 1, 0, ""}}));
  store.AddOrReplace(Record(kOther, PlayMode::DirectKey, {{0x70004, 1, 0, ""}}));
  Press(kKey);
  Press(kOther);
  EXPECT_EQ(device->KeysDown(), (std::vector<std::uint16_t>{kA, kC}));
  store.Remove(MakeKeyCode(0x07, kKey));
  store.AddOrReplace(Record(kOther, PlayMode::Macro, Tap(kB), 0));
  Release(kKey);
  Release(kOther);
  EXPECT_TRUE(device->NothingDown());
}

TEST_F(PlaybackEngineTest, ForwardedKeysGoUpWhenTheEngineStopsOrGoes) {
  store.AddOrReplace(Record(kKey, PlayMode::DirectKey, {{0x70004, 1, 0, ""}}));
  store.AddOrReplace(Record(kOther, PlayMode::DirectKey, {{0x10082, 1, 0, ""}}));
  Press(kKey);
  Press(kOther);
  EXPECT_EQ(device->SystemUsage(), 0x82);
  engine->Stop();
  EXPECT_TRUE(device->NothingDown());
  Press(kThird);  // no record: nothing
  Press(kKey);    // destruction in TearDown releases it
  EXPECT_EQ(device->KeysDown(), std::vector<std::uint16_t>{kA});
}

TEST_F(PlaybackEngineTest, DestructionDuringEndlessPlaybackReleasesItsKeys) {
  store.AddOrReplace(Record(kKey, PlayMode::Toggle, {{0x70004, 1, 50, ""}, {0x70005, 1, 50, ""}}));
  Press(kKey);
  ASSERT_TRUE(WaitForPresses(kA, 1));
}

// Creates workers as a test tells it: refuses the next ones, or holds the
// next one back until a stop is requested (so the stop comes before the
// worker's first pass).
class ScriptedLauncher final : public WorkerLauncher {
 public:
  std::thread Launch(std::function<void()> body) override {
    if (refuse > 0) {
      --refuse;
      return {};
    }
    if (hold_next.exchange(false)) {
      return std::thread([this, body = std::move(body)] {
        thread->WaitStop(IEasyThread::kWaitForever);
        body();
      });
    }
    return std::thread(std::move(body));
  }
  std::atomic<int> refuse{0};
  std::atomic<bool> hold_next{false};
  EasyThread* thread = nullptr;  // whose stop releases a held worker
};

// The engine on a manual clock: its delays pass only when the test moves
// the time, so timing is checked exactly.
class PlaybackEngineClockTest : public ::testing::Test {
 protected:
  PlaybackEngineClockTest() {
    SimVirtualKeyboard::PlugInto(system, device);
    keyboard.SetHandle(system.Open(SimVirtualKeyboard::ControlPath(), os::HidOpenMode::kSynchronous).handle);
  }
  void TearDown() override {
    engine.reset();
    EXPECT_TRUE(device->NothingDown()) << "a key stayed down";
  }
  // Milliseconds of manual time at which `usage` went down (or up).
  std::vector<long> Times(std::uint16_t usage, bool pressed) {
    std::vector<long> ms;
    for (auto t : device->KeyTimes(usage, pressed)) {
      ms.push_back(static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count()));
    }
    return ms;
  }
  // Lets the worker's next wait begin, then moves the time past it.
  void Elapse(std::chrono::milliseconds ms) {
    ASSERT_TRUE(clock.WaitForWaiters(1, kPatience)) << "the worker never waited";
    clock.Advance(ms);
  }

  os::sim::ManualClock clock;
  SimHidSystem system;
  std::shared_ptr<SimVirtualKeyboard> device = std::make_shared<SimVirtualKeyboard>(clock);
  VHidev keyboard;
  KeyRecordStore store;
  ScriptedLauncher launcher;
  std::unique_ptr<PlaybackEngine> engine = std::make_unique<PlaybackEngine>(store, keyboard, clock, launcher);
};

TEST_F(PlaybackEngineClockTest, MacroDelaysRunOnTheEnginesClock) {
  store.AddOrReplace(Record(kKey, PlayMode::Macro, {{0x70004, 1, 10, ""}, {0x70004, 0, 10, ""}}, 2));
  engine->OnKeyEvent(0x07, kKey, true);
  for (int i = 0; i < 4; ++i) Elapse(10ms);
  ASSERT_TRUE(clock.WaitForWaiters(1, kPatience));  // the worker idles
  EXPECT_FALSE(engine->Playing());
  EXPECT_EQ(Times(kA, true), (std::vector<long>{0, 20}));
  EXPECT_EQ(Times(kA, false), (std::vector<long>{10, 30}));
}

// However a start ends before the worker plays anything, the key is not
// left for dead: the next press starts playback again.
struct StartFault {
  const char* what;
  int refused;     // worker creations that fail
  bool held;       // the worker is held back until the stop
  int presses;     // presses of the Toggle key before the one that must play
};
void PrintTo(const StartFault& f, std::ostream* os) { *os << f.what; }

class ToggleStartFaultTest : public PlaybackEngineClockTest,
                             public ::testing::WithParamInterface<StartFault> {};

TEST_P(ToggleStartFaultTest, NextPressPlaysAgain) {
  const StartFault& fault = GetParam();
  store.AddOrReplace(Record(kKey, PlayMode::Toggle, Tap(kA)));
  launcher.thread = &engine->Thread();
  launcher.refuse = fault.refused;
  launcher.hold_next = fault.held;
  for (int i = 0; i < fault.presses; ++i) {
    engine->OnKeyEvent(0x07, kKey, true);
    engine->OnKeyEvent(0x07, kKey, false);
  }
  EXPECT_FALSE(engine->Playing());
  EXPECT_EQ(engine->CurrentRecord().code, 0u);
  EXPECT_TRUE(Times(kA, true).empty());
  engine->OnKeyEvent(0x07, kKey, true);
  EXPECT_TRUE(engine->Playing());
  EXPECT_TRUE(device->WaitForLog([](const std::vector<VirtualEvent>& log) { return !log.empty(); }, kPatience))
      << "the key stays dead";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ToggleStartFaultTest,
    ::testing::Values(StartFault{"stopped before its first pass", 0, true, 2},
                      StartFault{"worker not created", 1, false, 1},
                      StartFault{"worker not created twice", 2, false, 2}));

}  // namespace
}  // namespace kb
