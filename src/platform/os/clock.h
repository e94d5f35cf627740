#pragma once
#include <chrono>

namespace kb::os {

// Time and pauses. Engine classes take a Clock so that tests can record the
// pauses instead of waiting them out.
class Clock {
 public:
  using Duration = std::chrono::nanoseconds;
  using TimePoint = std::chrono::time_point<std::chrono::steady_clock, Duration>;

  virtual ~Clock() = default;
  virtual TimePoint Now() const = 0;
  virtual void Sleep(Duration duration) = 0;
};

// The process-wide real clock (steady time, real sleeps).
Clock& SystemClock();

}  // namespace kb::os
