#include "drivers/drivers_platform.h"

#include "device/device_platform.h"
#include "platform/os/platform_drivers.h"
#include "platform/os/platform_hid.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace kb {

namespace {

// The virtual device, else (on a machine with one) the user-mode keyboard.
std::unique_ptr<os::HidHandle> OpenDeviceOrUserMode() {
  auto device = device::OpenVirtualHidDevice();
  return device ? std::move(device) : os::PlatformUserModeKeyboard();
}

}  // namespace

DriverInstaller PlatformDriverInstaller() {
  DriverServices services{os::PlatformProcessRunner(), os::PlatformProcessInfo(),
                          [] { return device::OpenVirtualHidDevice(); }};
  if (os::PlatformUserModeKeyboard() != nullptr) {
    services.open_user_mode_device = [] { return os::PlatformUserModeKeyboard(); };
  }
  services.notice = [](std::string_view text) {
    static std::once_flag said;
    std::call_once(said, [&] { std::fputs(std::string(text).c_str(), stdout); });
  };
  return DriverInstaller(GetVHidev(), std::move(services));
}

bool DriverSetup(std::string folder) {
  // The machine's virtual device is found again whenever a write finds it
  // gone (its service restarted); the search uses only process-wide services.
  GetVHidev().SetReopen(OpenDeviceOrUserMode);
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
