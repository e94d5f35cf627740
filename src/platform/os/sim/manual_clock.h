#pragma once
#include <mutex>
#include <vector>

#include "platform/os/clock.h"

namespace kb::os::sim {

// A clock whose time moves only when someone sleeps on it or advances it.
// Every pause is recorded, so a test can check the pacing of a command
// sequence without waiting for it.
class ManualClock final : public Clock {
 public:
  TimePoint Now() const override;
  void Sleep(Duration duration) override;
  void Advance(Duration duration);

  std::vector<Duration> Sleeps() const;
  void ClearSleeps();

 private:
  mutable std::mutex mutex_;
  TimePoint now_{};
  std::vector<Duration> sleeps_;
};

}  // namespace kb::os::sim
