// Assigned keys end to end on the user-mode path under Wine: the typist
// types as a keyboard into a window; the hook filter reports to the engine's
// monitor; the engine plays through the SendInput keyboard into the same
// window, whose log is what the user would have seen.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <chrono>
#include <optional>
#include <thread>

#include "cli.h"
#include "drivers/key_event_monitor.h"
#include "drivers/vhidev.h"
#include "keys/key_record_store.h"
#include "platform/os/windows/win_hook_filter.h"
#include "platform/os/windows/win_sendinput_keyboard.h"
#include "platform/windows/child_roles.h"
#include "platform/windows/winhook_support.h"
#include "playback/key_monitor_start.h"
#include "playback/playback_engine.h"

namespace kb::test {
namespace {

using os::win::TypedKey;

constexpr int kPatience = 10000;  // ms; a guard against a hang, never a pacing

const TypedKey kA{0x1E, false, 0}, kC{0x2E, false, 0}, kD{0x20, false, 0};
constexpr std::uint16_t kScanB = 0x30, kScanX = 0x2D, kScanY = 0x15;
constexpr KeyCode kCodeA = 0x70004, kCodeB = 0x70005, kCodeX = 0x7001B, kCodeY = 0x7001C;

WindowKey Down(std::uint16_t scan) { return {scan, false, true}; }
WindowKey Up(std::uint16_t scan) { return {scan, false, false}; }

KeyRecord Record(KeyCode key, PlayMode mode, std::vector<MacroEvent> items, std::int32_t repeat = 1) {
  return {key, 0, static_cast<std::int32_t>(mode), repeat, "", "", std::move(items)};
}

template <class F>
bool Eventually(F condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatience);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

class UserModeEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(window.Ready() && typist.Ready() && typist.RoundTrip(window));
    window.ClearLog();
    keyboard.SetHandle(std::make_unique<os::win::SendInputKeyboard>());
  }
  void TearDown() override {
    registration.reset();
    monitor.Stop();
    engine.Stop();
  }
  void Start() { registration.emplace(StartKeyMonitor(monitor, engine, store)); }
  void Tap(TypedKey key) {
    Type(key, true);
    Type(key, false);
  }
  void Type(TypedKey key, bool pressed) {
    const std::uint64_t seen = hook.KeysSeen();
    ASSERT_TRUE(typist.Type(key, pressed));
    ASSERT_TRUE(hook.WaitForKeysSeen(seen + 1, kPatience));
  }
  std::vector<WindowKey> Reached() {
    EXPECT_TRUE(typist.RoundTrip(window));
    return window.LogWithoutSentinel();
  }

  KeyWindow window;
  Typist typist;
  os::win::HookFilter hook;
  KeyRecordStore store;
  VHidev keyboard;
  PlaybackEngine engine{store, keyboard};
  KeyEventMonitor monitor{hook};
  std::optional<MonitorRegistration> registration;
};

TEST_F(UserModeEndToEnd, ADirectKeyTypesItsKeyInPlaceOfTheBoundOne) {
  store.AddOrReplace(Record(kCodeA, PlayMode::DirectKey, {{kCodeB, 1, 0, ""}, {kCodeB, 0, 0, ""}}));
  Start();
  Tap(kA);
  ASSERT_TRUE(window.WaitFor(Up(kScanB)));
  EXPECT_EQ(Reached(), (std::vector<WindowKey>{Down(kScanB), Up(kScanB)}));
}

TEST_F(UserModeEndToEnd, AMacroPlaysInOrderAndUnboundKeysPass) {
  store.AddOrReplace(Record(kCodeA, PlayMode::Macro,
                            {{kCodeX, 1, 20, ""}, {kCodeX, 0, 20, ""}, {kCodeY, 1, 20, ""}, {kCodeY, 0, 0, ""}}));
  Start();
  Tap(kA);
  ASSERT_TRUE(window.WaitFor(Up(kScanY)));
  Tap(kC);
  EXPECT_EQ(Reached(), (std::vector<WindowKey>{Down(kScanX), Up(kScanX), Down(kScanY), Up(kScanY), Down(kC.scan),
                                               Up(kC.scan)}));
}

TEST_F(UserModeEndToEnd, CaptureSwallowsEveryKeyUntilTheMonitorRestarts) {
  Start();
  monitor.SendCaptureRequest();
  Tap(kC);
  Tap(kD);
  EXPECT_EQ(Reached(), std::vector<WindowKey>{});
  ASSERT_TRUE(monitor.Restart());  // its resets end capture
  Tap(kC);
  EXPECT_EQ(Reached(), (std::vector<WindowKey>{Down(kC.scan), Up(kC.scan)}));
}

TEST_F(UserModeEndToEnd, AToggleKeyStopsOnItsSecondPressAndLeavesNothingDown) {
  store.AddOrReplace(Record(kCodeA, PlayMode::Toggle, {{kCodeX, 1, 10, ""}, {kCodeX, 0, 10, ""}}));
  Start();
  Tap(kA);
  ASSERT_TRUE(window.WaitFor(Up(kScanX), 2));  // it repeats
  Tap(kA);
  ASSERT_TRUE(Eventually([&] { return !engine.Playing(); }));
  const std::vector<WindowKey> stopped = Reached();
  Tap(kC);
  std::vector<WindowKey> later = Reached();
  ASSERT_EQ(later.size(), stopped.size() + 2);
  EXPECT_TRUE(std::equal(stopped.begin(), stopped.end(), later.begin()));  // nothing more played
  const auto downs = std::count(stopped.begin(), stopped.end(), Down(kScanX));
  EXPECT_EQ(downs, std::count(stopped.begin(), stopped.end(), Up(kScanX)));
  EXPECT_EQ(::GetAsyncKeyState('X') & 0x8000, 0);
}

// The program killed while its macro holds X down: the key guard releases
// X, so neither the window nor the system's key state keeps it down.
TEST(UserModeKill, AProgramKilledMidMacroLeavesNoKeyDown) {
  KeyWindow window;
  Typist typist;
  ASSERT_TRUE(window.Ready() && typist.Ready() && typist.RoundTrip(window));
  const std::wstring ready_name = UniqueName(L"player-ready");
  os::win::UniqueHandle ready(::CreateEventW(nullptr, TRUE, FALSE, ready_name.c_str()));
  os::win::UniqueHandle player = StartChild(L"player", {{L"KB_READY", ready_name}});
  ASSERT_TRUE(player);
  ASSERT_EQ(::WaitForSingleObject(ready.get(), kPatience), WAIT_OBJECT_0);
  typist.Type(kA, true);
  typist.Type(kA, false);
  ASSERT_TRUE(window.WaitFor(Down(kScanX)));
  EXPECT_NE(::GetAsyncKeyState('X') & 0x8000, 0);
  ::TerminateProcess(player.get(), 9);
  WaitForExit(player.get());
  EXPECT_TRUE(window.WaitFor(Up(kScanX)));
  EXPECT_TRUE(typist.RoundTrip(window));
  EXPECT_EQ(::GetAsyncKeyState('X') & 0x8000, 0);
  // Neither the bound key nor anything else of the player is left behind.
  EXPECT_EQ(window.LogWithoutSentinel(), (std::vector<WindowKey>{Down(kScanX), Up(kScanX)}));
}

// kbctl press on the machine, with no drivers installed: the key it types
// as the keyboard is kept from the window, and its assignment is typed there.
TEST(UserModeKbctl, PressPlaysAnAssignedKeyOnTheMachine) {
  KeyWindow window;
  Typist typist;  // only for the round trip that ends the log
  ASSERT_TRUE(window.Ready() && typist.Ready() && typist.RoundTrip(window));
  window.ClearLog();
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / UniqueName(L"kbctl-press");
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "record.xml") << R"(<?xml version="1.0"?>
<record code="7002c" play="1" type="1" repeat="1" name="Space" group="B">
	<item code="70005" state="1" delay="0" name="B" />
</record>
)";
  std::ostringstream out, err;
  std::istringstream in;
  EXPECT_EQ(kbctl::Run({"press", "0x7002C", "--hold", "20"}, out, err, in, dir), kbctl::kExitOk) << err.str();
  EXPECT_NE(out.str().find("typed 0x70005 B              down"), std::string::npos) << out.str();
  EXPECT_TRUE(typist.RoundTrip(window));
  EXPECT_EQ(window.LogWithoutSentinel(), (std::vector<WindowKey>{Down(kScanB), Up(kScanB)}));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kb::test
