#pragma once
#include <memory>

#include "platform/os/device_control.h"
#include "platform/os/windows/win_text.h"

namespace kb::os::win {

// Control devices opened with CreateFileW for overlapped I/O; each request
// is a DeviceIoControl with an OVERLAPPED event of its own.
class WinControlDevices final : public ControlDeviceSystem {
 public:
  ControlOpenResult Open(std::string_view name, DeviceAccess access) override;
};

// Takes over a handle opened for overlapped I/O (a device or pipe that the
// caller opened its own way) as a ControlHandle.
std::unique_ptr<ControlHandle> AdoptControlHandle(UniqueHandle handle);

}  // namespace kb::os::win
