// The filter driver's device is the companion service's socket; without the
// service every open fails the way it fails on a machine without the
// driver, and the callers go on without key events. Processes:
// linux_process.cpp.
#include "platform/os/linux/keyd_control.h"
#include "platform/os/platform_drivers.h"

namespace kb::os {

ControlDeviceSystem& PlatformControlDevices() {
  static KeydControlDevices devices(KeydSocketPath());
  return devices;
}

// Keys of the machine's keyboard come through the companion service only.
KeyboardStandIn* PlatformKeyboardStandIn() { return nullptr; }

}  // namespace kb::os
