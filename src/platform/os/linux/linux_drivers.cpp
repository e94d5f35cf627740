// Until the Linux companions land, this machine has no filter driver: every
// open fails the way it fails on a machine without it, and the callers go on
// without key events or typed output. Processes: linux_process.cpp.
#include "platform/os/platform_drivers.h"

namespace kb::os {
namespace {

constexpr std::uint32_t kFileNotFound = 2;

class NoControlDevices final : public ControlDeviceSystem {
 public:
  ControlOpenResult Open(std::string_view, DeviceAccess) override { return {nullptr, kFileNotFound}; }
};

}  // namespace

ControlDeviceSystem& PlatformControlDevices() {
  static NoControlDevices devices;
  return devices;
}

}  // namespace kb::os
