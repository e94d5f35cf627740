#pragma once
#include <memory>
#include <mutex>
#include <string_view>

#include "platform/os/focus.h"
#include "platform/os/sim/sim_subscribers.h"

namespace kb::os::sim {

// A focus source a test or the demo moves by hand: Focus tells every
// subscriber, on the calling thread. A new subscriber hears the window in
// front at once, as the real sources do.
class SimFocusSource final : public FocusSource {
 public:
  [[nodiscard]] std::string_view Name() const override { return "simulated"; }
  [[nodiscard]] std::unique_ptr<FocusSubscription> Subscribe(
      std::function<void(const FocusedWindow&)> changed) override;

  // Brings `window` to the front; a window already in front is no change.
  void Focus(const FocusedWindow& window);
  FocusedWindow Current() const;
  std::size_t SubscriberCount() const;
  // Makes Subscribe answer null, as a source that cannot work in a session.
  void SetUnavailable(bool unavailable);

 private:
  mutable std::mutex mutex_;  // guards the two fields below
  FocusedWindow current_;
  bool unavailable_ = false;
  SimSubscribers<FocusSubscription, const FocusedWindow&> subscribers_;
};

}  // namespace kb::os::sim
