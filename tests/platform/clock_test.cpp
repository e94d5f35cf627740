#include "platform/os/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kb::os {
namespace {

// A worker still pausing while the process exits must find the real clock
// whole. The exit handler is registered before the clock exists, so it runs
// after anything the clock registered for exit.
TEST(SystemClockDeathTest, OutlivesExit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::atexit([] {
          Clock& clock = SystemClock();
          const Clock::TimePoint before = clock.Now();
          clock.Sleep(Clock::Duration::zero());
          std::_Exit(clock.Now() >= before ? 0 : 3);
        });
        SystemClock().Now();
        std::exit(4);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kb::os
