#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

namespace kb::os {

// A manual-reset event that clock waits end on: once set, every wait on it
// returns at once until it is reset. Thread-safe.
class WaitEvent {
 public:
  WaitEvent() = default;
  WaitEvent(const WaitEvent&) = delete;
  WaitEvent& operator=(const WaitEvent&) = delete;

  void Set();
  void Reset();
  bool IsSet() const;

  // For clocks. Blocks until the event is set, `expired` holds (it is
  // tested under the event's lock, at the start and after every Poke), or
  // steady time reaches `deadline` when one is given. True when the event
  // ended the wait.
  bool Wait(const std::function<bool()>& expired,
            std::optional<std::chrono::steady_clock::time_point> deadline);
  // Makes the waiters test `expired` again (a clock whose time moved).
  void Poke();

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool set_ = false;
};

// Time and pauses. Engine classes take a Clock so that tests can record the
// pauses instead of waiting them out, and move time by hand where a thread
// waits on it.
class Clock {
 public:
  using Duration = std::chrono::nanoseconds;
  using TimePoint = std::chrono::time_point<std::chrono::steady_clock, Duration>;
  // A wait without time limit.
  static constexpr Duration kForever = Duration::max();

  virtual ~Clock() = default;
  virtual TimePoint Now() const = 0;
  virtual void Sleep(Duration duration) = 0;
  // Waits until `event` is set or `duration` of this clock's time has
  // passed (kForever: only the event ends it). True when the event ended it.
  virtual bool WaitFor(WaitEvent& event, Duration duration) = 0;
};

// The process-wide real clock (steady time, real sleeps): the platform's
// finest timers where it has its own (Windows), else StandardClock().
Clock& SystemClock();
// Steady time with the standard library's sleeps and waits.
Clock& StandardClock();

}  // namespace kb::os
