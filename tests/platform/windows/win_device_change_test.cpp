// The Windows device-change notifier: what the windows hear reaches every
// subscriber that is still subscribed.
#include <gtest/gtest.h>

#include <memory>

#include "platform/os/platform_device_change.h"
#include "platform/os/windows/win_device_change.h"

namespace kb::os::win {
namespace {

TEST(WinDeviceChanges, AHeardChangeReachesEachSubscriberOnceUntilItUnsubscribes) {
  int first = 0;
  int second = 0;
  auto a = PlatformDeviceChanges().Subscribe([&] { ++first; });
  auto b = PlatformDeviceChanges().Subscribe([&] { ++second; });
  ASSERT_NE(a, nullptr) << "Windows reports device changes";
  ASSERT_NE(b, nullptr);
  DeviceChangeHeard();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
  a.reset();
  DeviceChangeHeard();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);
}

TEST(WinDeviceChanges, ASubscriberMayEndItsSubscriptionWhileBeingTold) {
  std::unique_ptr<DeviceChangeSubscription> own;
  std::unique_ptr<DeviceChangeSubscription> later;
  int own_calls = 0;
  int later_calls = 0;
  // The first drops itself and the second one: the second is not told.
  own = PlatformDeviceChanges().Subscribe([&] {
    ++own_calls;
    own.reset();
    later.reset();
  });
  later = PlatformDeviceChanges().Subscribe([&] { ++later_calls; });
  DeviceChangeHeard();
  DeviceChangeHeard();
  EXPECT_EQ(own_calls, 1);
  EXPECT_EQ(later_calls, 0);
}

}  // namespace
}  // namespace kb::os::win
