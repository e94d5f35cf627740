#pragma once
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

#include "platform/os/clock.h"
#include "platform/os/windows/win_text.h"

namespace kb::os::win {

enum class TimerResolution {
  kHigh,     // high-resolution waitable timers; else the system tick at 1 ms
  kDefault,  // plain waitable timers at the system's tick (15.6 ms unless someone asked for less)
};

// Steady time whose pauses and timed waits end on waitable timers, so that
// short delays are not rounded up to the system tick. Sleep waits on a
// timer of the calling thread. WaitFor waits on its event while a thread of
// the clock sleeps on one timer set to the earliest deadline and wakes the
// waiters it reaches, so a set event still ends a wait at once.
class WaitableTimerClock final : public Clock {
 public:
  explicit WaitableTimerClock(TimerResolution resolution = TimerResolution::kHigh);
  ~WaitableTimerClock() override;
  WaitableTimerClock(const WaitableTimerClock&) = delete;
  WaitableTimerClock& operator=(const WaitableTimerClock&) = delete;

  TimePoint Now() const override;
  void Sleep(Duration duration) override;
  bool WaitFor(WaitEvent& event, Duration duration) override;

  // Whether the timers are the high-resolution kind (false: the plain kind,
  // with the tick raised to 1 ms when high resolution was asked for).
  bool HighResolutionTimers() const { return high_resolution_; }

 private:
  struct Waiter {
    WaitEvent* event;
    TimePoint deadline;
  };
  UniqueHandle MakeTimer() const;
  void RunTimer();

  TimerResolution resolution_;
  bool high_resolution_ = false;
  bool raised_tick_ = false;

  std::mutex mutex_;  // guards waiters_ and stopping_; held while waiters are poked
  std::list<Waiter> waiters_;
  bool stopping_ = false;
  UniqueHandle timer_;   // the clock thread's timer
  UniqueHandle rearm_;   // auto reset: the earliest deadline changed, or stop
  std::thread thread_;   // none when no timer could be made: waits use the standard ones
};

}  // namespace kb::os::win
