#include "platform/os/sim/manual_clock.h"

namespace kb::os::sim {

Clock::TimePoint ManualClock::Now() const { return TimePoint(Duration(now_.load())); }

void ManualClock::Sleep(Duration duration) {
  std::lock_guard lock(mutex_);
  sleeps_.push_back(duration);
  MoveLocked(duration);
}

void ManualClock::Advance(Duration duration) {
  std::lock_guard lock(mutex_);
  MoveLocked(duration);
}

void ManualClock::MoveLocked(Duration duration) {
  now_.fetch_add(duration.count());
  // Lock order: the clock's lock, then an event's. A waiter tests its
  // deadline under its event's lock reading only the atomic time, so the
  // order is never reversed; the waiter leaves the list under mutex_, so
  // no event is poked after its wait returned.
  for (const Waiter& waiter : waiters_) waiter.event->Poke();
  waiters_changed_.notify_all();
}

bool ManualClock::WaitFor(WaitEvent& event, Duration duration) {
  std::list<Waiter>::iterator self;
  std::optional<TimePoint> deadline;
  {
    std::lock_guard lock(mutex_);
    if (duration != kForever) deadline = Now() + duration;
    self = waiters_.insert(waiters_.end(), Waiter{&event, deadline});
    waiters_changed_.notify_all();
  }
  const bool set = event.Wait([&] { return deadline && Now() >= *deadline; }, std::nullopt);
  std::lock_guard lock(mutex_);
  waiters_.erase(self);
  waiters_changed_.notify_all();
  return set;
}

std::size_t ManualClock::PendingWaitersLocked() const {
  std::size_t count = 0;
  for (const Waiter& waiter : waiters_) {
    if (!waiter.deadline || *waiter.deadline > Now()) ++count;
  }
  return count;
}

bool ManualClock::WaitForWaiters(std::size_t count, std::chrono::milliseconds patience) const {
  std::unique_lock lock(mutex_);
  return waiters_changed_.wait_for(lock, patience, [&] { return PendingWaitersLocked() >= count; });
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
