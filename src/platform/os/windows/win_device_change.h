#pragma once
// Device changes on Windows come as the WM_DEVICECHANGE message to the
// program's windows, not from a service of this layer: whoever hears the
// message (the GUI's native event filter) calls DeviceChangeHeard, which
// tells every subscriber of PlatformDeviceChanges() at once.
namespace kb::os::win {

void DeviceChangeHeard();

}  // namespace kb::os::win
