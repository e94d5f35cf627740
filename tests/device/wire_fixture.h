#pragma once
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "device/hid_device.h"
#include "device/keyboard_protocol.h"
#include "device_test_support.h"
#include "platform/os/sim/simulated_machine.h"

namespace kb::device::testing {

// The engine wired to a simulated machine whose gate and clock write into
// the same wire log as the keyboard. Every test takes the traffic it
// expects; anything left over fails it.
class WireTest : public ::testing::Test {
 protected:
  explicit WireTest(os::sim::SimKeyboardConfig config = {}) : machine(std::move(config)) {}

  void TearDown() override {
    EXPECT_EQ(Join(machine.Wire().TakeLines()), "") << "unexpected leftover traffic";
    EXPECT_EQ(machine.Keyboard().LeftoverTraffic(), "");
  }

  DeviceServices Services() {
    return DeviceServices{machine.Hid(), machine.Gate(), machine.Time(), NullDiagnostics()};
  }

  void OpenKeyboard() {
    ASSERT_TRUE(device.Open(kShippedKeyboard));
    machine.Wire().Clear();
  }

  // Compares the wire since the last call in full, and takes the keyboard's
  // own record of the same transfers.
  void ExpectWire(const std::vector<std::string>& golden) {
    EXPECT_EQ(Join(machine.Wire().TakeLines()), Join(golden));
    machine.Keyboard().TakeTransfers();
  }

  // Records the key-marking calls as "-all", "+29", ...
  KeyMarkFn Marker() {
    return [this](std::uint32_t key, bool on) {
      // Appended, not "literal" + string: GCC 12 warns falsely (-Wrestrict) at -O3.
      marks.push_back(key == kAllKeys ? std::string(on ? "+all" : "-all")
                                      : std::string(on ? "+" : "-").append(os::sim::HexBytes(
                                            std::vector<std::uint8_t>{static_cast<std::uint8_t>(key)})));
    };
  }

  static constexpr HidInterfaceFilter kShippedKeyboard{0x258A, 0x0049, 1, 2};
  os::sim::SimulatedMachine machine;
  HidDevice device{Services()};
  KeyboardProtocol protocol{device};
  std::vector<std::string> marks;
};

inline const std::string kGate = "gate HidDevice";
inline const std::string kPause50 = "pause 50 ms";
inline const std::string kPause10 = "pause 10 ms";

}  // namespace kb::device::testing
