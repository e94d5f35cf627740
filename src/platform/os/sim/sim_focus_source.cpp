#include "platform/os/sim/sim_focus_source.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace kb::os::sim {

struct SimFocusSource::Subscriber {
  explicit Subscriber(std::function<void(const FocusedWindow&)> callback) : changed(std::move(callback)) {}
  // Held while the callback runs. Recursive, so that the callback may drop
  // its own subscription or move the focus again.
  std::recursive_mutex running;
  bool active = true;  // guarded by running
  std::function<void(const FocusedWindow&)> changed;
};

struct SimFocusSource::Shared {
  mutable std::mutex mutex;  // guards the fields below
  std::vector<std::shared_ptr<Subscriber>> subscribers;
  FocusedWindow current;
  bool unavailable = false;
};

class SimFocusSource::Subscription final : public FocusSubscription {
 public:
  Subscription(std::shared_ptr<Shared> shared, std::shared_ptr<Subscriber> subscriber)
      : shared_(std::move(shared)), subscriber_(std::move(subscriber)) {}
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;

  ~Subscription() override {
    {
      std::lock_guard lock(shared_->mutex);
      std::erase(shared_->subscribers, subscriber_);
    }
    // A change that took the subscriber before the erase may be running it
    // now; once this returns it finds it inactive.
    std::lock_guard lock(subscriber_->running);
    subscriber_->active = false;
  }

 private:
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<Subscriber> subscriber_;
};

SimFocusSource::SimFocusSource() : shared_(std::make_shared<Shared>()) {}

std::unique_ptr<FocusSubscription> SimFocusSource::Subscribe(std::function<void(const FocusedWindow&)> changed) {
  auto subscriber = std::make_shared<Subscriber>(std::move(changed));
  FocusedWindow current;
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->unavailable) return nullptr;
    shared_->subscribers.push_back(subscriber);
    current = shared_->current;
  }
  auto subscription = std::make_unique<Subscription>(shared_, subscriber);
  {
    std::lock_guard lock(subscriber->running);
    if (subscriber->active) subscriber->changed(current);
  }
  return subscription;
}

void SimFocusSource::Focus(const FocusedWindow& window) {
  std::vector<std::shared_ptr<Subscriber>> subscribers;
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->current == window) return;
    shared_->current = window;
    subscribers = shared_->subscribers;
  }
  // Callbacks run without the list lock, so they may subscribe, drop a
  // subscription or move the focus again.
  for (const auto& subscriber : subscribers) {
    std::lock_guard lock(subscriber->running);
    if (subscriber->active) subscriber->changed(window);
  }
}

FocusedWindow SimFocusSource::Current() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->current;
}

std::size_t SimFocusSource::SubscriberCount() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->subscribers.size();
}

void SimFocusSource::SetUnavailable(bool unavailable) {
  std::lock_guard lock(shared_->mutex);
  shared_->unavailable = unavailable;
}

}  // namespace kb::os::sim
