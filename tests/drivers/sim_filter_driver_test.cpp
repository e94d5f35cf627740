/*
 * Runs the simulated filter driver through the shared request cases and through checks of its own.
 * SimFilter owns one driver, opens a read-write handle on the filter device name when it is built,
 * and hands out that handle, key injection and the keys that reached the system in the shared
 * FilterKey form, so RunFilterCase can drive it like any other filter. The other tests open the
 * driver directly and check how aborts, closing, key naming and presence change the status each
 * control request returns.
 */
#include "platform/os/sim/sim_filter_driver.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/filter_request_cases.h"

namespace kb::os::sim {
namespace {

// The simulated driver as one of the filters the shared request cases run
// against.
class SimFilter final : public kb::testing::FilterUnderTest {
 public:
  // Opening can fail and leave handle_ null, so the test checks Opened before Handle dereferences
  // it.
  SimFilter() : handle_(driver_.Open(kFilterDeviceName, DeviceAccess::kReadWrite).handle) {}
  bool Opened() const { return handle_ != nullptr; }
  ControlHandle& Handle() override { return *handle_; }
  void InjectKey(kb::testing::FilterKey key) override { driver_.InjectKey(key.page, key.usage, key.pressed); }
  std::vector<kb::testing::FilterKey> ReachedDesktop() override {
    std::vector<kb::testing::FilterKey> reached;
    for (const SimKeyChange& k : driver_.ReachedSystem()) reached.push_back({k.page, k.usage, k.pressed});
    return reached;
  }

 private:
  // Declared before handle_, so the driver exists before the constructor opens it and is destroyed
  // after the handle.
  SimFilterDriver driver_;
  std::unique_ptr<ControlHandle> handle_;
};

class SimFilterDriverRequests : public ::testing::TestWithParam<kb::testing::FilterCase> {};

TEST_P(SimFilterDriverRequests, AnswersLikeEveryFilter) {
  SimFilter filter;
  ASSERT_TRUE(filter.Opened());
  kb::testing::RunFilterCase(filter, GetParam());
}

// One test instance runs per shared case.
INSTANTIATE_TEST_SUITE_P(Shared, SimFilterDriverRequests, ::testing::ValuesIn(kb::testing::FilterRequestCases()));

TEST(SimFilterDriver, ARaisedAbortEndsOnlyTheRequestsIssuedWithItUntilCleared) {
  SimFilterDriver driver;
  auto handle = driver.Open(kFilterDeviceName, DeviceAccess::kReadWrite).handle;
  AbortSource abort, other;
  // The source is raised before the wait is issued, and the wait is still aborted although a key
  // is queued. A wait tied to another source completes with that key.
  abort.Raise();  // before the request: not lost
  driver.InjectKey(0x07, 0x04, true);
  std::array<std::uint8_t, 4> out{};
  EXPECT_EQ(handle->Control(IOCTL_WAIT_KEY_EVENT, {}, out, &abort).status, ControlStatus::kAborted);
  EXPECT_EQ(handle->Control(IOCTL_WAIT_KEY_EVENT, {}, out, &other).status, ControlStatus::kCompleted);
  // Once the source is cleared it aborts nothing more, so the release injected next completes the
  // wait.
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
  // The handle is closed only after the driver reports the wait pending, so the close meets a wait
  // that is under way instead of racing its start.
  ASSERT_TRUE(driver.WaitForPendingWait(std::chrono::seconds(10)));
  handle->Close();
  waiter.join();
  EXPECT_EQ(handle->Control(IOCTL_RESET_FIRST, {}, {}, nullptr).status, ControlStatus::kFailed);
  EXPECT_TRUE(driver.Requests().empty());
}

TEST(SimFilterDriver, NamesEveryKeyWhenToldToLikeTheKernelDriver) {
  SimFilterDriver driver;
  auto handle = driver.Open(kFilterDeviceName, DeviceAccess::kReadWrite).handle;
  std::array<std::uint8_t, 4> out{};
  // This press is queued before naming is turned on, so it comes out as an anonymous press. The
  // release and the next press carry usage, then page, then state.
  driver.InjectKey(0x07, 0x05, true);
  driver.NameEveryKey(true);
  driver.InjectKey(0x07, 0x05, false);
  driver.InjectKey(0x07, 0x06, true);
  std::vector<KeyEventRecord> told;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(handle->Control(IOCTL_WAIT_KEY_EVENT, {}, out, nullptr).status, ControlStatus::kCompleted);
    told.push_back(KeyEventRecord::FromBytes(out));
  }
  EXPECT_EQ(told, (std::vector<KeyEventRecord>{KeyEventRecord::Anonymous(true), KeyEventRecord{0x05, 0x07, false},
                                               KeyEventRecord{0x06, 0x07, true}}));
}

TEST(SimFilterDriver, OpensOnlyItsOwnNameWhilePresent) {
  SimFilterDriver driver;
  EXPECT_EQ(driver.Open(R"(\\.\other)", DeviceAccess::kRead).error, 2u);
  auto handle = driver.Open(kFilterDeviceName, DeviceAccess::kReadWrite).handle;
  // Once the driver is no longer present, its own name opens nothing, and a handle opened earlier
  // answers kGone instead of failing.
  driver.SetPresent(false);
  EXPECT_FALSE(driver.Open(kFilterDeviceName, DeviceAccess::kRead).handle);
  EXPECT_EQ(handle->Control(IOCTL_RESET_FIRST, {}, {}, nullptr).status, ControlStatus::kGone);
}

}  // namespace
}  // namespace kb::os::sim
