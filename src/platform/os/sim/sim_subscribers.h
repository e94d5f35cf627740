#pragma once
#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kb::os::sim {

// The subscribers of a simulated notification. Raise calls them on the
// raising thread without holding the list, so a callback may subscribe,
// drop a subscription (its own included) or raise again. Dropping a
// subscription returns only when no call of it is running any more, as the
// real notifiers promise. Subscriptions may outlive the list.
template <typename SubscriptionBase, typename... Args>
class SimSubscribers {
 public:
  using Callback = std::function<void(Args...)>;

  SimSubscribers() : shared_(std::make_shared<Shared>()) {}

  std::unique_ptr<SubscriptionBase> Add(Callback callback) { return Add(std::move(callback), nullptr); }

  // Adds `callback` and tells it `args` at once, before it returns: what a
  // new subscriber hears first.
  std::unique_ptr<SubscriptionBase> AddAndTell(Callback callback, Args... args) {
    std::shared_ptr<Subscriber> subscriber;
    auto subscription = Add(std::move(callback), &subscriber);
    Call(*subscriber, args...);
    return subscription;
  }

  void Raise(Args... args) const {
    std::vector<std::shared_ptr<Subscriber>> subscribers;
    {
      std::lock_guard lock(shared_->mutex);
      subscribers = shared_->subscribers;
    }
    for (const auto& subscriber : subscribers) Call(*subscriber, args...);
  }

  std::size_t Count() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->subscribers.size();
  }

 private:
  struct Subscriber {
    explicit Subscriber(Callback callback) : changed(std::move(callback)) {}
    // Held while the callback runs. Recursive, so that the callback may
    // drop its own subscription or raise again.
    std::recursive_mutex running;
    bool active = true;  // guarded by running
    Callback changed;
  };

  struct Shared {
    mutable std::mutex mutex;
    std::vector<std::shared_ptr<Subscriber>> subscribers;
  };

  class Subscription final : public SubscriptionBase {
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
      // A raise that took the subscriber before the erase may be running it
      // now or be about to; after this, it finds it inactive.
      std::lock_guard lock(subscriber_->running);
      subscriber_->active = false;
    }

   private:
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<Subscriber> subscriber_;
  };

  std::unique_ptr<SubscriptionBase> Add(Callback callback, std::shared_ptr<Subscriber>* added) {
    auto subscriber = std::make_shared<Subscriber>(std::move(callback));
    {
      std::lock_guard lock(shared_->mutex);
      shared_->subscribers.push_back(subscriber);
    }
    if (added) *added = subscriber;
    return std::make_unique<Subscription>(shared_, std::move(subscriber));
  }

  static void Call(Subscriber& subscriber, Args... args) {
    std::lock_guard lock(subscriber.running);
    if (subscriber.active) subscriber.changed(args...);
  }

  std::shared_ptr<Shared> shared_;
};

}  // namespace kb::os::sim
