#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "platform/os/device_change.h"

namespace kb::demo {

// Device-change notifications of the demo's simulated machine: Raise()
// calls every subscriber on the raising thread, once per change. A
// subscription must not be ended from inside a callback (its end waits for
// the callbacks).
class DemoDeviceChanges final : public os::DeviceChangeNotifier {
 public:
  std::unique_ptr<os::DeviceChangeSubscription> Subscribe(std::function<void()> changed) override;
  void Raise();
  std::size_t SubscriberCount() const;

 private:
  class Subscription;
  void Drop(std::uint64_t id);

  mutable std::mutex mutex_;
  std::condition_variable idle_;
  std::map<std::uint64_t, std::shared_ptr<std::function<void()>>> subscribers_;
  std::uint64_t next_id_ = 1;
  int raising_ = 0;  // Raise calls running their callbacks
};

}  // namespace kb::demo
