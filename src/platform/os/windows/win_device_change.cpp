// PlatformDeviceChanges() on Windows: the subscribers of the device-change
// broadcast that the program's windows hear (win_device_change.h).
#include "platform/os/windows/win_device_change.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/os/platform_device_change.h"

namespace kb::os {
namespace {

class BroadcastDeviceChanges final : public DeviceChangeNotifier {
 public:
  std::unique_ptr<DeviceChangeSubscription> Subscribe(std::function<void()> changed) override {
    std::lock_guard lock(mutex_);
    const std::uint64_t id = ++last_id_;
    subscribers_.emplace_back(id, std::move(changed));
    return std::make_unique<Subscription>(*this, id);
  }

  void Tell() {
    // Held while the callbacks run: a subscription dropped meanwhile waits
    // for them (a callback may drop its own; the mutex is recursive).
    std::lock_guard lock(mutex_);
    const auto subscribers = subscribers_;
    for (const auto& [id, changed] : subscribers) {
      if (Subscribed(id)) changed();
    }
  }

 private:
  class Subscription final : public DeviceChangeSubscription {
   public:
    Subscription(BroadcastDeviceChanges& owner, std::uint64_t id) : owner_(owner), id_(id) {}
    ~Subscription() override { owner_.Drop(id_); }

   private:
    BroadcastDeviceChanges& owner_;
    std::uint64_t id_;
  };

  bool Subscribed(std::uint64_t id) const {
    return std::any_of(subscribers_.begin(), subscribers_.end(), [id](const auto& s) { return s.first == id; });
  }
  void Drop(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    std::erase_if(subscribers_, [id](const auto& s) { return s.first == id; });
  }

  std::recursive_mutex mutex_;
  std::uint64_t last_id_ = 0;
  std::vector<std::pair<std::uint64_t, std::function<void()>>> subscribers_;
};

BroadcastDeviceChanges& Broadcast() {
  static BroadcastDeviceChanges changes;
  return changes;
}

}  // namespace

DeviceChangeNotifier& PlatformDeviceChanges() { return Broadcast(); }

namespace win {

void DeviceChangeHeard() { Broadcast().Tell(); }

}  // namespace win
}  // namespace kb::os
