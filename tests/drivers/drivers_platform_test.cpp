// On a machine without the companion drivers (this platform's services
// until its own companions exist) everything fails cleanly.
#include <gtest/gtest.h>

#include "drivers/drivers_platform.h"
#include "drivers/key_event_monitor.h"
#include "platform/os/platform_drivers.h"

namespace kb {
namespace {

TEST(DriversOnThisMachine, WithoutCompanionsNothingOpensAndNothingStarts) {
  EXPECT_FALSE(DriverSetup());
  EXPECT_FALSE(GetVHidev().HasHandle());
  EXPECT_EQ(SendKey(0x07, 0x04, true), 0);
  EXPECT_EQ(SendKey(0x07, 0x04, false), 0);
  EXPECT_FALSE(RunAndWait("", " remove root\\vhidev"));

  KeyEventMonitor monitor(os::PlatformControlDevices());
  monitor.OpenDevice();
  EXPECT_FALSE(monitor.DeviceOpen());
  EXPECT_TRUE(monitor.Restart());
  monitor.Stop();
}

}  // namespace
}  // namespace kb
