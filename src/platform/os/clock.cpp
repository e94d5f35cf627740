#include "platform/os/clock.h"

#include <thread>

namespace kb::os {

void WaitEvent::Set() {
  {
    std::lock_guard lock(mutex_);
    set_ = true;
  }
  changed_.notify_all();
}

void WaitEvent::Reset() {
  std::lock_guard lock(mutex_);
  set_ = false;
}

bool WaitEvent::IsSet() const {
  std::lock_guard lock(mutex_);
  return set_;
}

bool WaitEvent::Wait(const std::function<bool()>& expired,
                     std::optional<std::chrono::steady_clock::time_point> deadline) {
  std::unique_lock lock(mutex_);
  auto done = [&] { return set_ || expired(); };
  if (deadline) {
    changed_.wait_until(lock, *deadline, done);
  } else {
    changed_.wait(lock, done);
  }
  return set_;
}

void WaitEvent::Poke() {
  // Taking the lock orders the poke after a waiter's test of `expired`:
  // either it tests again later or it is already waiting and is woken.
  { std::lock_guard lock(mutex_); }
  changed_.notify_all();
}

namespace {

class SteadyClock final : public Clock {
 public:
  TimePoint Now() const override { return std::chrono::steady_clock::now(); }
  void Sleep(Duration duration) override { std::this_thread::sleep_for(duration); }
  bool WaitFor(WaitEvent& event, Duration duration) override {
    const auto never = [] { return false; };
    if (duration == kForever) return event.Wait(never, std::nullopt);
    return event.Wait(never, std::chrono::steady_clock::now() + duration);
  }
};

}  // namespace

Clock& StandardClock() {
  // Never destroyed: worker threads may still pause on it while the process
  // exits.
  static Clock* const clock = new SteadyClock;
  return *clock;
}

}  // namespace kb::os
