#pragma once
#include <memory>
#include <string_view>

#include "platform/os/focus.h"

namespace kb::os::sim {

// A focus source a test or the demo moves by hand: Focus tells every
// subscriber, on the calling thread. A new subscriber hears the window in
// front at once, as the real sources do.
class SimFocusSource final : public FocusSource {
 public:
  SimFocusSource();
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
  struct Subscriber;
  struct Shared;
  class Subscription;
  std::shared_ptr<Shared> shared_;
};

}  // namespace kb::os::sim
