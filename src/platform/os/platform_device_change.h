#pragma once
#include "platform/os/device_change.h"

namespace kb::os {

// The machine's device-change notifications, created on first use and kept
// until exit. Defined by the platform's implementation (target kbplatform),
// never by portable code. Its Subscribe gives null where the platform
// cannot tell yet.
DeviceChangeNotifier& PlatformDeviceChanges();

}  // namespace kb::os
