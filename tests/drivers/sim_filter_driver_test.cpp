#include "platform/os/sim/sim_filter_driver.h"

#include <gtest/gtest.h>

#include <thread>

namespace kb::os::sim {
namespace {

struct Case {
  const char* what;
  bool capture;
  bool reset_after_capture;
  std::vector<KeyCode> bound;
  std::vector<SimKeyChange> injected;
  std::vector<SimKeyChange> reached;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }


class SimFilterDriverPassThrough : public ::testing::TestWithParam<Case> {};

TEST_P(SimFilterDriverPassThrough, KeepsBoundAndCapturedKeysFromTheSystem) {
  const Case& c = GetParam();
  SimFilterDriver driver;
  auto handle = driver.Open(kFilterDeviceName, DeviceAccess::kReadWrite).handle;
  ASSERT_TRUE(handle);
  auto request = [&](std::uint32_t code, std::vector<std::uint8_t> input) {
    return handle->Control(code, input, {}, nullptr).status;
  };
  std::vector<std::uint8_t> table(1024, 0);
  for (std::size_t i = 0; i < c.bound.size(); ++i) {
    const auto e = BoundKeyEntry::FromKeyCode(c.bound[i]).ToBytes();
    std::copy(e.begin(), e.end(), table.begin() + static_cast<std::ptrdiff_t>(i * 4));
  }
  EXPECT_EQ(request(IOCTL_SET_BOUND_KEYS, table), ControlStatus::kCompleted);
  if (c.capture) {
    EXPECT_EQ(request(IOCTL_CAPTURE_REQUEST, {0, 0, 0, 0}), ControlStatus::kCompleted);
  }
  if (c.reset_after_capture) {
    EXPECT_EQ(request(IOCTL_RESET_FIRST, {}), ControlStatus::kCompleted);
  }
  for (const auto& k : c.injected) driver.InjectKey(k.page, k.usage, k.pressed);
  EXPECT_EQ(driver.ReachedSystem(), c.reached) << c.what;

  // Every change is reported, in order, whatever reached the system.
  for (const auto& k : c.injected) {
    std::array<std::uint8_t, 4> out{};
    const auto result = handle->Control(IOCTL_WAIT_KEY_EVENT, {}, out, nullptr);
    ASSERT_EQ(result.status, ControlStatus::kCompleted);
    EXPECT_EQ(KeyEventRecord::FromBytes(out), (KeyEventRecord{k.usage, k.page, k.pressed}));
  }
  EXPECT_EQ(driver.QueuedEventCount(), 0u);
}

const SimKeyChange kA{0x07, 0x04, true}, kB{0x07, 0x05, true}, kMute{0x0C, 0xE2, true};

INSTANTIATE_TEST_SUITE_P(
    Cases, SimFilterDriverPassThrough,
    ::testing::Values(Case{"nothing bound", false, false, {}, {kA, kB}, {kA, kB}},
                      Case{"A bound", false, false, {0x70004}, {kA, kB, kMute}, {kB, kMute}},
                      Case{"capture keeps all", true, false, {}, {kA, kMute}, {}},
                      Case{"reset ends capture", true, true, {0x70005}, {kA, kB}, {kA}}));

TEST(SimFilterDriver, ARaisedAbortEndsOnlyTheRequestsIssuedWithItUntilCleared) {
  SimFilterDriver driver;
  auto handle = driver.Open(kFilterDeviceName, DeviceAccess::kReadWrite).handle;
  AbortSource abort, other;
  abort.Raise();  // before the request: not lost
  driver.InjectKey(0x07, 0x04, true);
  std::array<std::uint8_t, 4> out{};
  EXPECT_EQ(handle->Control(IOCTL_WAIT_KEY_EVENT, {}, out, &abort).status, ControlStatus::kAborted);
  EXPECT_EQ(handle->Control(IOCTL_WAIT_KEY_EVENT, {}, out, &other).status, ControlStatus::kCompleted);
  abort.Clear();
  driver.InjectKey(0x07, 0x04, false);
  EXPECT_EQ(handle->Control(IOCTL_WAIT_KEY_EVENT, {}, out, &abort).status, ControlStatus::kCompleted);
}

TEST(SimFilterDriver, CloseEndsThePendingWaitAndRefusesLaterRequests) {
  SimFilterDriver driver;
  auto handle = driver.Open(kFilterDeviceName, DeviceAccess::kReadWrite).handle;
  std::thread waiter([&] {
    std::array<std::uint8_t, 4> out{};
    EXPECT_EQ(handle->Control(IOCTL_WAIT_KEY_EVENT, {}, out, nullptr).status, ControlStatus::kAborted);
  });
  ASSERT_TRUE(driver.WaitForPendingWait(std::chrono::seconds(10)));
  handle->Close();
  waiter.join();
  EXPECT_EQ(handle->Control(IOCTL_RESET_FIRST, {}, {}, nullptr).status, ControlStatus::kFailed);
  EXPECT_TRUE(driver.Requests().empty());
}

TEST(SimFilterDriver, OpensOnlyItsOwnNameWhilePresent) {
  SimFilterDriver driver;
  EXPECT_EQ(driver.Open(R"(\\.\other)", DeviceAccess::kRead).error, 2u);
  auto handle = driver.Open(kFilterDeviceName, DeviceAccess::kReadWrite).handle;
  driver.SetPresent(false);
  EXPECT_FALSE(driver.Open(kFilterDeviceName, DeviceAccess::kRead).handle);
  EXPECT_EQ(handle->Control(IOCTL_RESET_FIRST, {}, {}, nullptr).status, ControlStatus::kFailed);
}

}  // namespace
}  // namespace kb::os::sim
