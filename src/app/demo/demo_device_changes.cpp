/*
 * Device-change subscribers are kept in a map keyed by an increasing id, and Raise calls every one
 * of them. Raise copies the callbacks while it holds the lock, then calls them after releasing it,
 * and counts itself in raising_ while it does. A Subscription's destructor calls Drop, which
 * erases the entry and then waits until no Raise is calling out.
 */
#include "app/demo/demo_device_changes.h"

#include <vector>

namespace kb::demo {

class DemoDeviceChanges::Subscription final : public os::DeviceChangeSubscription {
 public:
  Subscription(DemoDeviceChanges& owner, std::uint64_t id) : owner_(owner), id_(id) {}
  ~Subscription() override { owner_.Drop(id_); }

 private:
  DemoDeviceChanges& owner_;
  std::uint64_t id_;
};

std::unique_ptr<os::DeviceChangeSubscription> DemoDeviceChanges::Subscribe(std::function<void()> changed) {
  // An empty function gets no subscription, so Raise never calls an empty target.
  if (!changed) return nullptr;
  std::lock_guard lock(mutex_);
  const std::uint64_t id = next_id_++;
  subscribers_[id] = std::make_shared<std::function<void()>>(std::move(changed));
  return std::make_unique<Subscription>(*this, id);
}

void DemoDeviceChanges::Raise() {
  std::vector<std::shared_ptr<std::function<void()>>> callbacks;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, fn] : subscribers_) callbacks.push_back(fn);
    ++raising_;
  }
  // No lock is held here, so a callback may subscribe or raise again. The shared_ptr copies keep
  // each function alive even if Drop erases its entry meanwhile.
  for (const auto& fn : callbacks) (*fn)();
  std::lock_guard lock(mutex_);
  if (--raising_ == 0) idle_.notify_all();
}

void DemoDeviceChanges::Drop(std::uint64_t id) {
  std::unique_lock lock(mutex_);
  subscribers_.erase(id);
  // A callback of this subscription may be running on another thread: the
  // subscription ends only when no Raise is calling out any more.
  idle_.wait(lock, [this] { return raising_ == 0; });
}

std::size_t DemoDeviceChanges::SubscriberCount() const {
  std::lock_guard lock(mutex_);
  return subscribers_.size();
}

}  // namespace kb::demo
