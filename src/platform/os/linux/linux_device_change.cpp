// Until the hidraw services watch the kernel's device events, this machine
// offers no notification: subscribers get null and the program works
// without reconnecting on plug.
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
