#include "platform/os/clock.h"

#include <thread>

namespace kb::os {
namespace {

class SteadyClock final : public Clock {
 public:
  TimePoint Now() const override { return std::chrono::steady_clock::now(); }
  void Sleep(Duration duration) override { std::this_thread::sleep_for(duration); }
};

}  // namespace

Clock& SystemClock() {
  // Never destroyed: worker threads may still pause on it while the process
  // exits.
  static Clock* const clock = new SteadyClock;
  return *clock;
}

}  // namespace kb::os
