/*
 * Tests the demo machine's simulated device-change notifications and keyboard. The cases check
 * which subscribers hear a change, that ending a subscription waits for its running callback, that
 * plugging and unplugging count as changes, and that keys typed through the virtual keyboard reach
 * the typed listener.
 */
#include "app/demo/demo_machine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kb::demo {
namespace {

TEST(DemoDeviceChanges, EverySubscriberHearsEachChangeUntilItsSubscriptionEnds) {
  DemoDeviceChanges changes;
  int first = 0;
  int second = 0;
  auto a = changes.Subscribe([&] { ++first; });
  auto b = changes.Subscribe([&] { ++second; });
  // A null callback gets no subscription.
  EXPECT_EQ(changes.Subscribe(nullptr), nullptr);
  changes.Raise();
  // Resetting the handle unsubscribes, so the second Raise reaches only the second callback.
  a.reset();
  changes.Raise();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);
  EXPECT_EQ(changes.SubscriberCount(), 1u);
}

TEST(DemoDeviceChanges, EndingASubscriptionWaitsForItsRunningCallback) {
  DemoDeviceChanges changes;
  std::mutex mutex;
  std::condition_variable cv;
  bool entered = false;
  bool release = false;
  std::vector<std::string> order;
  auto subscription = changes.Subscribe([&] {
    std::unique_lock lock(mutex);
    entered = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
    order.push_back("callback ended");
  });
  // The raiser blocks inside the callback until release is set.
  std::thread raiser([&] { changes.Raise(); });
  {
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return entered; });
  }
  // Runs once the callback has entered; the reset must not return until that callback finishes, or
  // this thread's entry could come first.
  std::thread ender([&] {
    subscription.reset();
    std::lock_guard lock(mutex);
    order.push_back("subscription ended");
  });
  {
    // Setting release under the mutex before notifying means the waiting callback cannot miss it.
    std::lock_guard lock(mutex);
    release = true;
    cv.notify_all();
  }
  ender.join();
  raiser.join();
  EXPECT_EQ(order, (std::vector<std::string>{"callback ended", "subscription ended"}));
}

TEST(DemoMachine, PlugAndUnplugAreDeviceChangesAndTheKeyboardFollowsTheSettings) {
  // The four settings are vendor, product, interface and collection; the keyboard's config
  // reflects them.
  DemoMachine machine({0x1234, 0x5678, 0, 1}, false);
  EXPECT_EQ(machine.Machine().Keyboard().Config().vendor_id, 0x1234);
  EXPECT_EQ(machine.Machine().Keyboard().Config().collection_number, 1);
  int changes = 0;
  auto subscription = machine.DeviceChanges().Subscribe([&] { ++changes; });
  const device::HidInterfaceFilter filter{0x1234, 0x5678, 0, 1};
  EXPECT_FALSE(device::FindHidInterface(machine.KeyboardServices(), filter));
  machine.PlugKeyboard();
  EXPECT_TRUE(machine.KeyboardPlugged());
  EXPECT_TRUE(device::FindHidInterface(machine.KeyboardServices(), filter));
  machine.PlugOtherDevice();
  machine.UnplugKeyboard();
  EXPECT_FALSE(device::FindHidInterface(machine.KeyboardServices(), filter));
  // Plugging the keyboard, plugging another device and unplugging the keyboard each raise one
  // change.
  EXPECT_EQ(changes, 3);
}

TEST(DemoMachine, TypedChangesAreToldOnceInOrderFromEveryThread) {
  DemoMachine machine({});
  VHidev vhidev;
  ASSERT_TRUE(machine.DriverSetup(vhidev));
  std::mutex mutex;
  std::vector<std::pair<std::uint16_t, bool>> typed;
  machine.SetTypedListener([&](const os::sim::VirtualEvent& e) {
    std::lock_guard lock(mutex);
    typed.emplace_back(e.usage, e.pressed);
  });
  // A key sent from another thread is heard, as is one from this thread, in send order.
  std::thread other([&] { vhidev.SendKey(kPageKeyboard, 0x04, true); });
  other.join();
  vhidev.SendKey(kPageKeyboard, 0x04, false);
  // Once the listener is cleared, the press of 0x05 is not recorded.
  machine.SetTypedListener(nullptr);
  vhidev.SendKey(kPageKeyboard, 0x05, true);
  EXPECT_EQ(typed, (std::vector<std::pair<std::uint16_t, bool>>{{0x04, true}, {0x04, false}}));
}

}  // namespace
}  // namespace kb::demo
