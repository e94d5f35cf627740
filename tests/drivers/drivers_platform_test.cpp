// On a machine without the companion drivers: on Linux (without the
// companion service) everything fails cleanly; on Windows the user-mode
// path stands in for both drivers without running the device console tool.
#include <gtest/gtest.h>

#include <cstdlib>

#include "drivers/drivers_platform.h"
#include "drivers/key_event_monitor.h"
#include "platform/os/platform_drivers.h"

namespace kb {
namespace {

#ifdef _WIN32
TEST(DriversOnThisMachine, WithoutDriversTheUserModePathStandsIn) {
  EXPECT_TRUE(DriverSetup());
  EXPECT_TRUE(GetVHidev().HasHandle());
  EXPECT_FALSE(RunAndWait("", " remove root\\vhidev"));

  KeyEventMonitor monitor(os::PlatformControlDevices());
  monitor.OpenDevice();
  EXPECT_TRUE(monitor.DeviceOpen());
  EXPECT_TRUE(monitor.Restart());
  monitor.Stop();
}
#else
TEST(DriversOnThisMachine, WithoutCompanionsNothingOpensAndNothingStarts) {
#ifdef __linux__
  // A service running on the developer's machine is not this test's.
  ::setenv("KBCONFIG_KEYD_SOCKET", "/nonexistent/kbconfig-test/keyd.sock", 1);
#endif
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
#endif

}  // namespace
}  // namespace kb
