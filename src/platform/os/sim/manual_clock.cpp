#include "platform/os/sim/manual_clock.h"

namespace kb::os::sim {

Clock::TimePoint ManualClock::Now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

void ManualClock::Sleep(Duration duration) {
  std::lock_guard lock(mutex_);
  sleeps_.push_back(duration);
  now_ += duration;
}

void ManualClock::Advance(Duration duration) {
  std::lock_guard lock(mutex_);
  now_ += duration;
}

std::vector<Clock::Duration> ManualClock::Sleeps() const {
  std::lock_guard lock(mutex_);
  return sleeps_;
}

void ManualClock::ClearSleeps() {
  std::lock_guard lock(mutex_);
  sleeps_.clear();
}

}  // namespace kb::os::sim
