/*
 * Binds the device layer to the real OS: the platform HID system, named gate and clock, with
 * diagnostics on standard output.
 */
#include "device/device_platform.h"

#include "platform/os/platform_hid.h"

namespace kb::device {

DeviceServices PlatformDeviceServices() {
  return DeviceServices{os::PlatformHidSystem(), os::PlatformNamedGate(), os::SystemClock(),
                        StdoutDiagnostics()};
}

std::unique_ptr<os::HidHandle> OpenVirtualHidDevice() {
  return OpenVirtualHidDevice(os::PlatformHidSystem(), StdoutDiagnostics());
}

}  // namespace kb::device
