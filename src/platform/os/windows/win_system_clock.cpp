// The process-wide clock on Windows: waitable timers, high resolution where
// the system has them, so that macro delays are kept to the millisecond.
#include "platform/os/windows/win_clock.h"

namespace kb::os {

Clock& SystemClock() {
  // Never destroyed: worker threads may still pause on it while the process
  // exits.
  static Clock* const clock = new win::WaitableTimerClock(win::TimerResolution::kHigh);
  return *clock;
}

}  // namespace kb::os
