#include "platform/os/windows/win_clock.h"

#include <mmsystem.h>

#include <algorithm>
#include <optional>

namespace kb::os::win {
namespace {

// Windows 10 1803 and later; older systems refuse the flag.
constexpr DWORD kHighResolutionTimerFlag = 0x00000002;

// A relative due time for SetWaitableTimer: negative, in 100 ns units, at
// least one unit (zero would not be relative).
LARGE_INTEGER RelativeDueTime(Clock::Duration wait) {
  const auto units = std::max<Clock::Duration::rep>(wait.count() / 100, 1);
  LARGE_INTEGER due{};
  due.QuadPart = -static_cast<LONGLONG>(units);
  return due;
}

}  // namespace

WaitableTimerClock::WaitableTimerClock(TimerResolution resolution) : resolution_(resolution) {
  if (resolution_ == TimerResolution::kHigh) {
    UniqueHandle probe(::CreateWaitableTimerExW(nullptr, nullptr, kHighResolutionTimerFlag, TIMER_ALL_ACCESS));
    high_resolution_ = static_cast<bool>(probe);
    // Without them, the whole system's tick goes to 1 ms while this clock
    // lives (the process-wide clock lives as long as the program).
    if (!high_resolution_) raised_tick_ = ::timeBeginPeriod(1) == TIMERR_NOERROR;
  }
  timer_ = MakeTimer();
  rearm_.reset(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
  if (timer_ && rearm_) thread_ = std::thread([this] { RunTimer(); });
}

WaitableTimerClock::~WaitableTimerClock() {
  if (thread_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    ::SetEvent(rearm_.get());
    thread_.join();
  }
  if (raised_tick_) ::timeEndPeriod(1);
}

UniqueHandle WaitableTimerClock::MakeTimer() const {
  const DWORD flags = high_resolution_ ? kHighResolutionTimerFlag : 0;
  return UniqueHandle(::CreateWaitableTimerExW(nullptr, nullptr, flags, TIMER_ALL_ACCESS));
}

Clock::TimePoint WaitableTimerClock::Now() const { return std::chrono::steady_clock::now(); }

void WaitableTimerClock::Sleep(Duration duration) {
  if (duration <= Duration::zero()) return;
  // One timer per thread and clock kind, made on the thread's first pause.
  thread_local UniqueHandle high_timer;
  thread_local UniqueHandle plain_timer;
  UniqueHandle& timer = high_resolution_ ? high_timer : plain_timer;
  if (!timer) timer = MakeTimer();
  // The timer counts on the system's interrupt time, Now() on the
  // performance counter: a timer that fires a hair early against Now() is
  // set again for what is left, so a pause is never shorter than asked.
  const TimePoint deadline = Now() + duration;
  for (TimePoint now = Now(); now < deadline; now = Now()) {
    const LARGE_INTEGER due = RelativeDueTime(deadline - now);
    if (!timer || !::SetWaitableTimer(timer.get(), &due, 0, nullptr, nullptr, FALSE)) {
      std::this_thread::sleep_until(deadline);
      return;
    }
    ::WaitForSingleObject(timer.get(), INFINITE);
  }
}

bool WaitableTimerClock::WaitFor(WaitEvent& event, Duration duration) {
  const auto never = [] { return false; };
  if (duration == kForever) return event.Wait(never, std::nullopt);
  if (duration <= Duration::zero()) return event.IsSet();
  const TimePoint deadline = Now() + duration;
  if (!thread_.joinable()) {
    return event.Wait(never, std::chrono::time_point_cast<std::chrono::steady_clock::duration>(deadline));
  }
  std::list<Waiter>::iterator self;
  {
    std::lock_guard lock(mutex_);
    self = waiters_.insert(waiters_.end(), Waiter{&event, deadline});
  }
  ::SetEvent(rearm_.get());
  // The clock thread pokes the event only once the deadline has passed, so
  // whichever comes first, the poke or the test, the wait ends on time.
  const bool set = event.Wait([&] { return Now() >= deadline; }, std::nullopt);
  std::lock_guard lock(mutex_);
  waiters_.erase(self);
  return set;
}

void WaitableTimerClock::RunTimer() {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      const TimePoint now = Now();
      std::optional<TimePoint> earliest;
      for (const Waiter& waiter : waiters_) {
        if (waiter.deadline <= now) {
          waiter.event->Poke();
        } else if (!earliest || waiter.deadline < *earliest) {
          earliest = waiter.deadline;
        }
      }
      if (earliest) {
        const LARGE_INTEGER due = RelativeDueTime(*earliest - now);
        ::SetWaitableTimer(timer_.get(), &due, 0, nullptr, nullptr, FALSE);
      } else {
        ::CancelWaitableTimer(timer_.get());
      }
    }
    HANDLE waits[2] = {timer_.get(), rearm_.get()};
    ::WaitForMultipleObjects(2, waits, FALSE, INFINITE);
  }
}

}  // namespace kb::os::win
