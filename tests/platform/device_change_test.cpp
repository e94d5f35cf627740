// Device-change notifications of the simulated machine.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/sim/simulated_machine.h"

namespace kb::os::sim {
namespace {

std::size_t InterfaceCount(SimulatedMachine& machine) {
  return machine.Hid().EnumerateInterfaces().value_or(std::vector<HidInterfaceEntry>{}).size();
}

struct PlugCase {
  const char* name;
  bool keyboard_plugged;
  void (*act)(SimulatedMachine&);
  int raises;
};

TEST(SimulatedDeviceChanges, EachChangeRaisesOnceAfterItCanBeSeen) {
  const PlugCase cases[] = {
      {"plug keyboard", false, [](SimulatedMachine& m) { m.PlugKeyboard(); }, 1},
      {"unplug keyboard", true, [](SimulatedMachine& m) { m.UnplugKeyboard(); }, 1},
      {"plug gamepad", true, [](SimulatedMachine& m) { m.PlugGamepad(); }, 1},
      {"plug keyboard again", true, [](SimulatedMachine& m) { m.PlugKeyboard(); }, 0},
      {"unplug absent keyboard", false, [](SimulatedMachine& m) { m.UnplugKeyboard(); }, 0},
  };
  for (const PlugCase& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedMachine machine({}, c.keyboard_plugged);
    std::vector<std::size_t> seen;  // interfaces enumerated in each callback
    auto subscription = machine.DeviceChanges().Subscribe([&] { seen.push_back(InterfaceCount(machine)); });
    ASSERT_NE(subscription, nullptr);
    c.act(machine);
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(c.raises));
    if (c.raises > 0) {
      EXPECT_EQ(seen.front(), InterfaceCount(machine));
    }
  }
}

TEST(SimulatedDeviceChanges, DroppedSubscriptionHearsNothingMore) {
  SimulatedMachine machine;
  int first = 0;
  int second = 0;
  auto a = machine.DeviceChanges().Subscribe([&] { ++first; });
  auto b = machine.DeviceChanges().Subscribe([&] { ++second; });
  machine.UnplugKeyboard();
  a.reset();
  machine.PlugKeyboard();
  machine.PlugGamepad();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 3);
  EXPECT_EQ(machine.DeviceChanges().SubscriberCount(), 1u);
}

TEST(SimulatedDeviceChanges, CallbackMayDropItsOwnSubscription) {
  SimulatedMachine machine;
  int calls = 0;
  std::unique_ptr<DeviceChangeSubscription> subscription;
  subscription = machine.DeviceChanges().Subscribe([&] {
    ++calls;
    subscription.reset();
  });
  machine.UnplugKeyboard();
  machine.PlugKeyboard();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(machine.DeviceChanges().SubscriberCount(), 0u);
}

TEST(SimulatedDeviceChanges, SubscriptionMayOutliveTheMachine) {
  auto machine = std::make_unique<SimulatedMachine>();
  int calls = 0;
  auto subscription = machine->DeviceChanges().Subscribe([&] { ++calls; });
  machine->PlugGamepad();
  machine.reset();
  subscription.reset();
  EXPECT_EQ(calls, 1);
}

// A drop on another thread than the running callback's returns only after
// the callback has ended, so that the subscriber may free what it uses.
TEST(SimulatedDeviceChanges, DropWaitsForARunningCallback) {
  SimulatedMachine machine;
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> callback_done{false};
  auto subscription = machine.DeviceChanges().Subscribe([&] {
    entered.set_value();
    released.wait();
    callback_done = true;
  });
  std::thread raiser([&] { machine.PlugGamepad(); });
  entered.get_future().wait();

  std::promise<bool> dropped;
  auto drop_result = dropped.get_future();
  std::thread dropper([&] {
    subscription.reset();
    dropped.set_value(callback_done.load());
  });
  // The drop must still be waiting while the callback is held; a bounded
  // wait that is expected to run out.
  EXPECT_TRUE(drop_result.wait_for(std::chrono::milliseconds(100)) == std::future_status::timeout)
      << "the drop returned while its callback was still running";
  release.set_value();
  EXPECT_TRUE(drop_result.get());  // the drop returned after the callback ended
  dropper.join();
  raiser.join();
}

// Subscriptions come and go while another thread raises without pause; a
// callback after its drop would touch freed state (caught by the sanitizers)
// or count as late.
TEST(SimulatedDeviceChanges, RaisesRacingDropsNeverReachADroppedSubscriber) {
  SimDeviceChanges changes;
  std::atomic<bool> stop{false};
  std::atomic<int> late{0};
  std::thread raiser([&] {
    while (!stop) changes.Raise();
  });
  struct State {
    std::atomic<int> calls{0};
    std::atomic<bool> dropped{false};
  };
  for (int i = 0; i < 200; ++i) {
    auto state = std::make_unique<State>();
    auto subscription = changes.Subscribe([&late, s = state.get()] {
      if (s->dropped) ++late;
      ++s->calls;
      s->calls.notify_one();
    });
    state->calls.wait(0);  // a raise has reached it, so they overlap
    subscription.reset();
    state->dropped = true;
    state.reset();
  }
  stop = true;
  raiser.join();
  EXPECT_EQ(late.load(), 0);
  EXPECT_EQ(changes.SubscriberCount(), 0u);
}

}  // namespace
}  // namespace kb::os::sim
