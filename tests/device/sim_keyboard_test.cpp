/*
 * Drives the simulated keyboard directly through a HID handle, with raw 8-byte feature reports. It
 * checks the state a user would see, the four-reply table stream, transfer timestamps, and how the
 * simulated machine lists its HID interfaces. SetUp opens the keyboard's control path in
 * overlapped mode. Set and Get wrap SetFeature and GetFeature around that single handle.
 */
#include <gtest/gtest.h>

#include <array>
#include <set>

#include "device/hid_path.h"
#include "platform/os/sim/simulated_machine.h"

namespace kb::os::sim {
namespace {

using Report = std::array<std::uint8_t, 8>;

class SimKeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = machine.Hid().Open(machine.Keyboard().ControlPath(), HidOpenMode::kOverlapped);
    ASSERT_TRUE(opened.handle);
    handle = std::move(opened.handle);
  }
  bool Set(Report r) { return handle->SetFeature(r); }
  Report Get() {
    // Report id 7 goes in the first byte and the rest start at zero; GetFeature overwrites the
    // buffer with the reply.
    Report r{7};
    handle->GetFeature(r);
    return r;
  }

  SimulatedMachine machine;
  std::unique_ptr<HidHandle> handle;
};

TEST_F(SimKeyboardTest, KeepsWhatAUserWouldSee) {
  // The profile byte is the index plus one: byte 3 selects profile 2. Byte 4 has no profile and
  // leaves it at 2.
  EXPECT_TRUE(Set({7, 0xFC, 3}));
  EXPECT_EQ(machine.Keyboard().CurrentProfile(), 2);
  EXPECT_TRUE(Set({7, 0xFC, 4}));  // no such profile
  EXPECT_TRUE(Set({7, 0xF7, 5, 1, 2, 3, 1, 0}));
  EXPECT_EQ(machine.Keyboard().CurrentMode(), 5);
  EXPECT_EQ(machine.Keyboard().LightingRecord(5), (SimKeyboard::Record{1, 2, 3, 1, 0}));
  EXPECT_TRUE(Set({7, 0xF7, 10, 9, 9, 9, 9, 9}));  // no such mode
  EXPECT_TRUE(Set({7, 0xF0, 0xAB}));               // wrong magic: ignored
  EXPECT_EQ(machine.Keyboard().CurrentProfile(), 2);
  EXPECT_TRUE(Set({7, 0xF0, 0xAA}));
  EXPECT_EQ(machine.Keyboard().CurrentProfile(), 0);
  EXPECT_EQ(machine.Keyboard().LightingRecord(5), SimDefaultLighting(5));
  // Only report id 7 is accepted. A report with id 6 fails, yet the count below shows all seven
  // Set calls were recorded as transfers, the rejected one included.
  EXPECT_FALSE(Set({6, 0xFC, 1}));  // other report id
  EXPECT_EQ(machine.Keyboard().TakeTransfers().size(), 7u);
}

// After a table request the first four reads return table data and later reads return only the
// report id. Leftover traffic stays non-empty until the transfers are taken, even once the stream
// is exhausted.
TEST_F(SimKeyboardTest, TableReplyIsFourReadsThenZeros) {
  EXPECT_TRUE(Set({7, 0xFB, 1}));
  EXPECT_EQ(Get(), (Report{7, 0, 0x29, 0x3A, 0x3B, 0x3C, 0x3D, 0}));
  EXPECT_NE(machine.Keyboard().LeftoverTraffic(), "");
  Get();
  Get();
  Get();
  EXPECT_EQ(Get(), (Report{7}));
  machine.Keyboard().TakeTransfers();
  EXPECT_EQ(machine.Keyboard().LeftoverTraffic(), "");
}

TEST_F(SimKeyboardTest, TransfersCarryTheirTime) {
  Set({7, 0xFC, 1});
  // The simulated clock moves only when advanced, so the two transfers sit exactly 50 ms apart.
  machine.RawClock().Advance(std::chrono::milliseconds(50));
  Set({7, 0xFC, 2});
  auto transfers = machine.Keyboard().TakeTransfers();
  ASSERT_EQ(transfers.size(), 2u);
  EXPECT_EQ(transfers[1].time - transfers[0].time, std::chrono::milliseconds(50));
}

TEST(SimulatedMachineTest, EnumeratesTheKeyboardAmongOthers) {
  SimulatedMachine machine;
  auto entries = machine.Hid().EnumerateInterfaces();
  ASSERT_TRUE(entries);
  std::set<std::string> paths;
  int matches = 0;
  for (const auto& e : *entries) {
    paths.insert(e.path);
    auto parsed = device::ParseHidDevicePath(e.path);
    // Exactly one listed interface passes the shipped keyboard's filter. Every path is distinct,
    // and unplugging the keyboard leaves two other interfaces listed.
    if (parsed && device::MatchesHidFilter(*parsed, {0x258A, 0x0049, 1, 2})) ++matches;
  }
  EXPECT_EQ(matches, 1);
  EXPECT_EQ(paths.size(), entries->size());
  EXPECT_GE(entries->size(), 6u);
  EXPECT_EQ(machine.Keyboard().ControlPath(),
            "\\\\?\\hid#vid_258a&pid_0049&mi_01&col02#7&1a2b3c&0&0001#{4d1e55b2-f16f-11cf-88cb-001111000030}");
  machine.UnplugKeyboard();
  EXPECT_EQ(machine.Hid().EnumerateInterfaces()->size(), 2u);
}

}  // namespace
}  // namespace kb::os::sim
