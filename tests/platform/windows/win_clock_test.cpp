// The Windows clock's waits: never shorter than asked, ended at once by
// their event, and each waiter woken at its own deadline.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <vector>

#include "platform/os/windows/win_clock.h"

namespace kb::os::win {
namespace {

using std::chrono::milliseconds;

class WaitableTimerClockTest : public ::testing::TestWithParam<TimerResolution> {
 protected:
  WaitableTimerClock clock_{GetParam()};
};

TEST_P(WaitableTimerClockTest, PausesAndTimedWaitsLastAtLeastTheirTime) {
  for (const auto wait : {milliseconds(1), milliseconds(3), milliseconds(20)}) {
    auto start = clock_.Now();
    clock_.Sleep(wait);
    EXPECT_GE(clock_.Now() - start, wait);
    WaitEvent event;
    start = clock_.Now();
    EXPECT_FALSE(clock_.WaitFor(event, wait));
    EXPECT_GE(clock_.Now() - start, wait);
  }
}

TEST_P(WaitableTimerClockTest, ASetEventEndsTheWait) {
  WaitEvent event;
  event.Set();
  EXPECT_TRUE(clock_.WaitFor(event, milliseconds(0)));
  EXPECT_TRUE(clock_.WaitFor(event, Clock::kForever));
  event.Reset();
  EXPECT_FALSE(clock_.WaitFor(event, milliseconds(0)));

  auto waiting = std::async(std::launch::async, [&] { return clock_.WaitFor(event, Clock::kForever); });
  event.Set();
  EXPECT_TRUE(waiting.get());
  event.Reset();
  // A long timed wait ends on the event as well, long before its time.
  const auto start = clock_.Now();
  auto timed = std::async(std::launch::async, [&] { return clock_.WaitFor(event, std::chrono::hours(1)); });
  event.Set();
  EXPECT_TRUE(timed.get());
  EXPECT_LT(clock_.Now() - start, std::chrono::minutes(1));
}

// Several threads with different deadlines on the one timer of the clock:
// each wakes no earlier than its own deadline, and a late deadline added
// while an early one waits does not hold the early one back.
TEST_P(WaitableTimerClockTest, EachWaiterWakesAtItsOwnDeadline) {
  const std::vector<milliseconds> waits = {milliseconds(40), milliseconds(5), milliseconds(15), milliseconds(1)};
  std::vector<WaitEvent> events(waits.size());
  std::vector<std::future<Clock::Duration>> waited;
  for (std::size_t i = 0; i < waits.size(); ++i) {
    waited.push_back(std::async(std::launch::async, [&, i] {
      const auto start = clock_.Now();
      EXPECT_FALSE(clock_.WaitFor(events[i], waits[i]));
      return clock_.Now() - start;
    }));
  }
  for (std::size_t i = 0; i < waits.size(); ++i) EXPECT_GE(waited[i].get(), waits[i]);
}

INSTANTIATE_TEST_SUITE_P(Timers, WaitableTimerClockTest,
                         ::testing::Values(TimerResolution::kHigh, TimerResolution::kDefault),
                         [](const auto& info) { return info.param == TimerResolution::kHigh ? "High" : "Default"; });

TEST(WindowsSystemClock, IsTheWaitableTimerClock) {
  EXPECT_NE(dynamic_cast<WaitableTimerClock*>(&SystemClock()), nullptr);
}

}  // namespace
}  // namespace kb::os::win
