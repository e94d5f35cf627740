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

// The engine works with a filter that names only bound keys and with one
// that names every key (the kernel driver): another key's press ends the
// modes that end on it, and does nothing else.
class KeyMonitorStartNamingTest : public KeyMonitorStartTest, public ::testing::WithParamInterface<bool> {};

TEST_P(KeyMonitorStartNamingTest, AnUnboundKeyStopsPlaybackThatAnotherKeyEnds) {
  driver.NameEveryKey(GetParam());
  constexpr std::uint16_t kUnbound = 0x11;
  for (PlayMode mode : {PlayMode::UntilOtherKey, PlayMode::UntilAnyKey}) {
    KeyRecord record;
    record.code = MakeKeyCode(0x07, kKey);
    record.play = static_cast<std::int32_t>(mode);
    record.items = {{MakeKeyCode(0x07, kA), 1, 2, ""}, {MakeKeyCode(0x07, kA), 0, 2, ""}};
    store.AddOrReplace(record);
    const MonitorRegistration registration = StartKeyMonitor(monitor, engine, store);
    const std::size_t typed = device->Log().size();
    driver.InjectKey(0x07, kKey, true);
    driver.InjectKey(0x07, kKey, false);
    ASSERT_TRUE(WaitForTyped(typed + 2)) << "mode " << static_cast<int>(mode);
    const std::size_t delivered = driver.DeliveredEventCount();
    driver.InjectKey(0x07, kUnbound, true);
    driver.InjectKey(0x07, kUnbound, false);
    ASSERT_TRUE(driver.WaitForDelivered(delivered + 2, kPatience));
    monitor.Stop();  // the events were handed to the engine before the next wait
    EXPECT_FALSE(engine.Playing()) << "mode " << static_cast<int>(mode);
    EXPECT_EQ(engine.CurrentRecord().play, 0);
    EXPECT_TRUE(device->NothingDown());
  }
}

INSTANTIATE_TEST_SUITE_P(Filters, KeyMonitorStartNamingTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "NamingEveryKey" : "NamingBoundKeysOnly";
                         });

}  // namespace
}  // namespace kb
