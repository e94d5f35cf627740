#include "drivers/drivers_platform.h"

#include "device/device_platform.h"
#include "platform/os/platform_drivers.h"

namespace kb {

DriverInstaller PlatformDriverInstaller() {
  return DriverInstaller(GetVHidev(), DriverServices{os::PlatformProcessRunner(), os::PlatformProcessInfo(),
                                                     [] { return device::OpenVirtualHidDevice(); }});
}

bool DriverSetup(std::string folder) {
  // The machine's virtual device is found again whenever a write finds it
  // gone (its service restarted); the search uses only process-wide services.
  GetVHidev().SetReopen([] { return device::OpenVirtualHidDevice(); });
  return PlatformDriverInstaller().DriverSetup(std::move(folder));
}

std::string GetDriverFolder() { return PlatformDriverInstaller().GetDriverFolder(); }

bool RemoveVirtualDevice(std::string folder) {
  return PlatformDriverInstaller().RemoveVirtualDevice(std::move(folder));
}

bool RunAndWait(std::string_view program, std::string_view command_line) {
  return PlatformDriverInstaller().RunAndWait(program, command_line);
}

}  // namespace kb
