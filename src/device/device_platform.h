#pragma once
#include "device/hid_device.h"

namespace kb::device {

// The real HID system, device gate, clock and standard-output diagnostics.
// Defined in the platform target (kbplatform).
DeviceServices PlatformDeviceServices();

// The virtual keyboard's control collection on the real machine, with the
// search's lines on standard output.
std::unique_ptr<os::HidHandle> OpenVirtualHidDevice();

}  // namespace kb::device
