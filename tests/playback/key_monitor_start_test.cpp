#include "playback/key_monitor_start.h"

#include <gtest/gtest.h>

#include "platform/os/sim/sim_filter_driver.h"
#include "platform/os/sim/sim_virtual_keyboard.h"

namespace kb {
namespace {

using namespace std::chrono_literals;
using os::sim::SimFilterDriver;
using os::sim::SimHidSystem;
using os::sim::SimVirtualKeyboard;
using os::sim::VirtualEvent;

constexpr auto kPatience = 10s;  // a guard against a hang, never a pacing
constexpr std::uint16_t kKey = 0x10, kA = 0x04;

class KeyMonitorStartTest : public ::testing::Test {
 protected:
  KeyMonitorStartTest() {
    SimVirtualKeyboard::PlugInto(system, device);
    keyboard.SetHandle(system.Open(SimVirtualKeyboard::ControlPath(), os::HidOpenMode::kSynchronous).handle);
    KeyRecord record;
    record.code = MakeKeyCode(0x07, kKey);
    record.play = static_cast<std::int32_t>(PlayMode::DirectKey);
    record.items = {{MakeKeyCode(0x07, kA), 1, 0, ""}};
    store.AddOrReplace(record);
  }
  bool WaitForTyped(std::size_t changes) {
    return device->WaitForLog([&](const std::vector<VirtualEvent>& log) { return log.size() >= changes; },
                              kPatience);
  }

  SimFilterDriver driver;
  SimHidSystem system;
  std::shared_ptr<SimVirtualKeyboard> device = std::make_shared<SimVirtualKeyboard>();
  VHidev keyboard;
  KeyRecordStore store;
  PlaybackEngine engine{store, keyboard};
  KeyEventMonitor monitor{driver};
};

TEST_F(KeyMonitorStartTest, BoundKeysActOnceThroughTheEngine) {
  MonitorRegistration registration = StartKeyMonitor(monitor, engine, store);
  EXPECT_EQ(driver.BoundKeys(), std::vector<KeyCode>{MakeKeyCode(0x07, kKey)});
  EXPECT_TRUE(monitor.Running());
  driver.InjectKey(0x07, kKey, true);
  driver.InjectKey(0x07, kKey, false);
  ASSERT_TRUE(WaitForTyped(2));
  EXPECT_EQ(device->KeyTimes(kA, true).size(), 1u);
  EXPECT_TRUE(driver.ReachedSystem().empty()) << "the bound key reached the system as well";

  registration.Reset();  // the engine is no client any more
  EXPECT_EQ(monitor.ClientCount(), 0u);
  // The press is either taken by a wait already pending (and handed to no
  // client) or stays queued; the engine never sees it.
  driver.InjectKey(0x07, kKey, true);
  monitor.Stop();
  EXPECT_EQ(device->KeyTimes(kA, true).size(), 1u);
}

TEST_F(KeyMonitorStartTest, WithoutTheDriverTheMonitorRunsIdle) {
  driver.SetPresent(false);
  const MonitorRegistration registration = StartKeyMonitor(monitor, engine, store);
  EXPECT_FALSE(monitor.DeviceOpen());
  EXPECT_TRUE(monitor.Running());
  EXPECT_EQ(monitor.ClientCount(), 1u);
  EXPECT_TRUE(driver.Requests().empty());
}

// The service dropped the program (its user left the seat) or stopped while
// an assigned key was held: its release will never come, so the engine lets
// go of what it pressed for it.
TEST_F(KeyMonitorStartTest, ALostFilterReleasesWhatTheEngineHolds) {
  const MonitorRegistration registration = StartKeyMonitor(monitor, engine, store);
  driver.InjectKey(0x07, kKey, true);
  ASSERT_TRUE(WaitForTyped(1));
  ASSERT_FALSE(device->NothingDown());
  driver.SetPresent(false);
  ASSERT_TRUE(WaitForTyped(2)) << "the forwarded key stayed down";
  EXPECT_TRUE(device->NothingDown());
  EXPECT_FALSE(engine.Playing());
  monitor.Stop();
}

}  // namespace
}  // namespace kb
