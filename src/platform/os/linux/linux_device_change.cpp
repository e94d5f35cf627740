// The machine's device changes come from a libudev monitor of the "hidraw"
// and "usb" subsystems; where no monitor can be set up, Subscribe gives
// null and the program works without reconnecting on plug.
#include "platform/os/linux/udev_device_changes.h"
#include "platform/os/platform_device_change.h"

namespace kb::os {

DeviceChangeNotifier& PlatformDeviceChanges() {
  // Never destroyed: a window thread may still drop its subscription while
  // the process exits.
  static auto* changes = new UdevDeviceChanges();
  return *changes;
}

}  // namespace kb::os
