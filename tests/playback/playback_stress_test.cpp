// Many thousands of random key events through the whole road (simulated
// filter driver, monitor, engine, virtual keyboard) while the records
// change and the monitor restarts. Run under the tsan preset.
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "drivers/key_event_monitor.h"
#include "platform/os/sim/sim_filter_driver.h"
#include "platform/os/sim/sim_virtual_keyboard.h"
#include "playback/playback_engine.h"

namespace kb {
namespace {

using namespace std::chrono_literals;
using os::sim::SimFilterDriver;
using os::sim::SimHidSystem;
using os::sim::SimVirtualKeyboard;

// Random toggles injected; one release for each key still down is added after them.
constexpr int kEvents = 6000;
// Bound keys are page 7 usages 0x04 to 0x1B. None of the codes RandomRecord plays (0x1E to 0x27,
// and 0x0C:0xE9) falls in that range.
constexpr std::uint16_t kFirstKey = 0x04, kKeys = 24;

KeyRecord RandomRecord(std::mt19937& rng, std::uint16_t key) {
  // Each of the play modes 1 to 8, picked with equal odds.
  static constexpr std::int32_t kModes[] = {1, 2, 3, 4, 5, 6, 8, 7};
  KeyRecord r;
  r.code = MakeKeyCode(0x07, key);
  r.play = kModes[rng() % std::size(kModes)];
  // 0 to 3, lowered by 2 one time in eight, so repeat ranges from -2 to 3.
  r.repeat = static_cast<std::int32_t>(rng() % 4) - (rng() % 8 == 0 ? 2 : 0);
  const int events = static_cast<int>(rng() % 4);
  for (int i = 0; i < events; ++i) {
    const KeyCode code = rng() % 5 == 0 ? MakeKeyCode(0x0C, 0xE9) : MakeKeyCode(0x07, 0x1E + rng() % 10);
    // Up to three unnamed events, each a press or release with a 0 or 1 ms delay.
    r.items.push_back(MacroEvent{code, static_cast<std::uint32_t>(rng() % 2), static_cast<std::uint32_t>(rng() % 2), ""});
  }
  return r;
}

// Lets the monitor reach the engine through a member-function registration, passing the int result
// back unchanged.
class ProxyOwner {
 public:
  explicit ProxyOwner(PlaybackEngine& engine) : engine_(engine) {}
  int OnKeyEvent(std::uint16_t page, std::uint16_t usage, bool pressed) {
    return engine_.OnKeyEvent(page, usage, pressed);
  }

 private:
  PlaybackEngine& engine_;
};

TEST(PlaybackStress, RandomEventsRecordChangesAndRestartsLeaveNoKeyDown) {
  SimFilterDriver driver;
  SimHidSystem system;
  auto device = std::make_shared<SimVirtualKeyboard>();
  SimVirtualKeyboard::PlugInto(system, device);
  VHidev keyboard;
  keyboard.SetHandle(system.Open(SimVirtualKeyboard::ControlPath(), os::HidOpenMode::kSynchronous).handle);
  KeyRecordStore store;
  std::mt19937 seed_rng(20261216);
  // The fixed seed gives every run the same starting 24 records.
  for (std::uint16_t k = 0; k < kKeys; ++k) store.AddOrReplace(RandomRecord(seed_rng, kFirstKey + k));

  {
    // Scoped so the engine, monitor and registration are destroyed before the last two checks.
    PlaybackEngine engine(store, keyboard);
    ProxyOwner owner(engine);
    KeyEventMonitor monitor(driver);
    const MonitorRegistration registration = monitor.Register(&owner, &ProxyOwner::OnKeyEvent);
    monitor.OpenDevice();
    ASSERT_TRUE(monitor.Restart());
    monitor.SendBoundKeys(store);

    std::atomic<bool> typing{true};
    // Replaces or removes random bound records while playback reads the store, until typing ends.
    std::thread editor([&] {
      std::mt19937 rng(7);
      while (typing.load()) {
        const auto key = static_cast<std::uint16_t>(kFirstKey + rng() % kKeys);
        if (rng() % 3 == 0) {
          store.Remove(MakeKeyCode(0x07, key));
        } else {
          store.AddOrReplace(RandomRecord(rng, key));
        }
        std::this_thread::yield();
      }
    });
    std::thread restarter([&] {
      // Restart after every few hundred delivered events; the driver's count
      // paces it, not the clock.
      for (std::size_t seen = 0; typing.load() && seen < kEvents;) {
        seen += 300;
        if (!driver.WaitForDelivered(seen, 30s)) break;
        EXPECT_TRUE(monitor.Restart());
      }
    });

    std::mt19937 rng(42);
    bool down[kKeys] = {};
    for (int i = 0; i < kEvents; ++i) {
      const auto k = static_cast<std::uint16_t>(rng() % kKeys);
      // Toggling per key keeps each key's events alternating between press and release.
      down[k] = !down[k];
      driver.InjectKey(0x07, static_cast<std::uint16_t>(kFirstKey + k), down[k]);
    }
    int total = kEvents;
    // Releases every key left down, so the last event for each key is a release.
    for (std::uint16_t k = 0; k < kKeys; ++k) {
      if (!down[k]) continue;
      driver.InjectKey(0x07, static_cast<std::uint16_t>(kFirstKey + k), false);
      ++total;
    }
    // The count includes the added releases; only after all are delivered are the other threads
    // stopped.
    EXPECT_TRUE(driver.WaitForDelivered(static_cast<std::size_t>(total), 60s));
    typing.store(false);
    editor.join();
    restarter.join();
    monitor.Stop();  // every delivered event has been handled
    // No event is left queued in the driver after the monitor stops.
    EXPECT_EQ(driver.QueuedEventCount(), 0u);
    engine.Stop();
    EXPECT_TRUE(device->NothingDown());
  }
  // Even after destruction, nothing is held, and the device refused no report during the whole
  // run.
  EXPECT_TRUE(device->NothingDown());
  EXPECT_EQ(device->RejectedCount(), 0u);
}

}  // namespace
}  // namespace kb
