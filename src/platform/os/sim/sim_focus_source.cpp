/*
 * Holds the window in front under a mutex and passes each change to a shared subscriber list.
 * Subscribers are always called after that mutex is released.
 */
#include "platform/os/sim/sim_focus_source.h"

namespace kb::os::sim {

std::unique_ptr<FocusSubscription> SimFocusSource::Subscribe(std::function<void(const FocusedWindow&)> changed) {
  FocusedWindow current;
  {
    std::lock_guard lock(mutex_);
    if (unavailable_) return nullptr;
    current = current_;
  }
  // The new subscriber's first call runs here, outside mutex_. Because of that, the callback may
  // call Current or Focus without deadlocking on the non-recursive mutex.
  return subscribers_.AddAndTell(std::move(changed), current);
}

void SimFocusSource::Focus(const FocusedWindow& window) {
  {
    std::lock_guard lock(mutex_);
    if (current_ == window) return;
    current_ = window;
  }
  subscribers_.Raise(window);
}

FocusedWindow SimFocusSource::Current() const {
  std::lock_guard lock(mutex_);
  return current_;
}

std::size_t SimFocusSource::SubscriberCount() const { return subscribers_.Count(); }

void SimFocusSource::SetUnavailable(bool unavailable) {
  std::lock_guard lock(mutex_);
  unavailable_ = unavailable;
}

}  // namespace kb::os::sim
