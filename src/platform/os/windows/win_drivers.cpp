#include "platform/os/platform_drivers.h"
#include "platform/os/windows/win_device_control.h"
#include "platform/os/windows/win_hook_filter.h"
#include "platform/os/windows/win_process.h"

namespace kb::os {

ControlDeviceSystem& PlatformControlDevices() {
  static win::WinControlDevices drivers;
  static win::HookFilter hook;
  static win::DriverOrHookDevices devices(drivers, hook);
  return devices;
}

ProcessRunner& PlatformProcessRunner() {
  static win::WinProcessRunner runner;
  return runner;
}

ProcessInfo& PlatformProcessInfo() {
  static win::WinProcessInfo info;
  return info;
}

}  // namespace kb::os
