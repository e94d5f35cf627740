#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/os/clock.h"

namespace kb::os::sim {

// A clock whose time moves only when someone sleeps on it or advances it.
// Every pause is recorded, so a test can check the pacing of a command
// sequence without waiting for it. A thread that waits on it (WaitFor)
// stays blocked until its event is set or the time is moved past its
// deadline, so a test sets the pace of a worker event by event.
class ManualClock final : public Clock {
 public:
  TimePoint Now() const override;
  // Records the pause and moves the time by it at once.
  void Sleep(Duration duration) override;
  bool WaitFor(WaitEvent& event, Duration duration) override;
  // Moves the time; waiters whose deadline it reaches wake.
  void Advance(Duration duration);

  std::vector<Duration> Sleeps() const;
  void ClearSleeps();

  // Blocks (in real time, at most `patience`) until `count` threads wait on
  // the clock for a moment still to come (or for their event alone). A test
  // calls it before Advance, so that the wait it moves past has begun.
  bool WaitForWaiters(std::size_t count, std::chrono::milliseconds patience) const;

 private:
  struct Waiter {
    WaitEvent* event;
    std::optional<TimePoint> deadline;
  };
  void MoveLocked(Duration duration);
  std::size_t PendingWaitersLocked() const;

  mutable std::mutex mutex_;  // guards sleeps_, waiters_; held while waiters are poked
  mutable std::condition_variable waiters_changed_;
  // Read by waiters under their event's lock, which never takes mutex_.
  std::atomic<Duration::rep> now_{0};
  std::vector<Duration> sleeps_;
  std::list<Waiter> waiters_;
};

}  // namespace kb::os::sim
