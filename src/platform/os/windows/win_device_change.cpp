// The Windows layer has no notification of its own yet: the system's
// device-change broadcast reaches top-level windows, so the program's main
// window hears it (a native event filter in the Qt front end). Subscribe
// gives null here, and callers work without reconnecting on plug.
#include "platform/os/platform_device_change.h"

namespace kb::os {
namespace {

class NoDeviceChanges final : public DeviceChangeNotifier {
 public:
  std::unique_ptr<DeviceChangeSubscription> Subscribe(std::function<void()>) override { return nullptr; }
};

}  // namespace

DeviceChangeNotifier& PlatformDeviceChanges() {
  static NoDeviceChanges changes;
  return changes;
}

}  // namespace kb::os
