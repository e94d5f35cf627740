#include "playback/easy_thread.h"

#include <gtest/gtest.h>

#include <future>

#include "platform/os/sim/manual_clock.h"

namespace kb {
namespace {

using namespace std::chrono_literals;

constexpr auto kPatience = 10s;  // a guard against a hang, never a pacing

struct Owner {
  std::atomic<int> long_passes{0}, short_passes{0};
  // A pass that lasts until its clock has moved a second, or a stop.
  int LongPass(IEasyThread& thread) {
    ++long_passes;
    thread.WaitStop(1000);
    return 0;
  }
  // One pass that ends the worker.
  int LastPass(IEasyThread&) {
    ++short_passes;
    last_ran.Set();
    return 1;
  }
  os::WaitEvent last_ran;
};

class EasyThreadTest : public ::testing::Test {
 protected:
  os::sim::ManualClock clock;
  Owner owner;
  EasyThread thread{clock};
};

TEST_F(EasyThreadTest, ReplacingTheCallbackDuringAPassReturnsAtOnceAndTakesTheNextPass) {
  thread.SetCallback(std::make_unique<EasyThread::Callback<Owner>>(&Owner::LongPass));
  ASSERT_EQ(thread.Start(&owner), 0);
  ASSERT_TRUE(clock.WaitForWaiters(1, kPatience));  // inside the long pass
  auto replaced = std::async(std::launch::async, [&] {
    thread.SetCallback(std::make_unique<EasyThread::Callback<Owner>>(&Owner::LastPass));
  });
  const bool returned = replaced.wait_for(kPatience) == std::future_status::ready;
  EXPECT_TRUE(returned) << "replacing the callback waited for the pass to end";
  if (!returned) thread.Stop();
  replaced.get();
  if (!returned) return;

  clock.Advance(1s);  // the long pass ends
  ASSERT_TRUE(clock.WaitForWaiters(1, kPatience));  // the pause between passes
  clock.Advance(1ms);
  ASSERT_TRUE(owner.last_ran.Wait([] { return false; }, std::chrono::steady_clock::now() + kPatience));
  thread.Stop();
  EXPECT_EQ(owner.long_passes.load(), 1);
  EXPECT_EQ(owner.short_passes.load(), 1);
}

}  // namespace
}  // namespace kb
