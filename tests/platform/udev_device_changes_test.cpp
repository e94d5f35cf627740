/*
 * Tests UdevDeviceChanges over PipeSource, a DeviceEventSource fed through a nonblocking pipe. A
 * test writes bytes, the notifier drains them on its own thread, and each subscriber callback runs
 * on that thread when Drain reports a 'c'. Subscribe returns an owning subscription; resetting it
 * stops further calls and waits for a callback already running. A reset also works from inside
 * that callback or after the notifier is gone. Calls records the thread of each call and lets a
 * test wait for a count, and Event is a one-shot latch. A null source leaves the notifier not
 * running, and Subscribe then returns null.
 */
#include "platform/os/linux/udev_device_changes.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kb::os {
namespace {

// Counts calls and lets a test wait for a number of them.
class Calls {
 public:
  void Add(std::thread::id thread) {
    std::lock_guard lock(mutex_);
    threads_.push_back(thread);
    changed_.notify_all();
  }
  void WaitFor(std::size_t count) {
    std::unique_lock lock(mutex_);
    // Waits for at least `count` calls, so extra calls never keep it waiting.
    changed_.wait(lock, [&] { return threads_.size() >= count; });
  }
  std::vector<std::thread::id> Threads() {
    std::lock_guard lock(mutex_);
    return threads_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::thread::id> threads_;
};

// Device events written into a pipe: 'c' is a device added or removed,
// anything else an event of no interest.
class PipeSource final : public DeviceEventSource {
 public:
  PipeSource(int read_fd, Calls& drains) : fd_(read_fd), drains_(drains) {}
  ~PipeSource() override { ::close(fd_); }
  int Fd() const override { return fd_; }
  bool Drain() override {
    bool changed = false;
    char bytes[64];
    ssize_t got;
    // Reads until read returns 0 or -1. Because the pipe is nonblocking, an empty pipe ends the
    // loop with EAGAIN instead of blocking the notifier.
    while ((got = ::read(fd_, bytes, sizeof bytes)) > 0) {
      // Any 'c' in a drain makes the whole drain one change: "xcx" gives true once.
      for (ssize_t i = 0; i < got; ++i) changed = changed || bytes[i] == 'c';
    }
    // Recorded after reading, so a test waiting on drains_ knows the bytes were consumed.
    drains_.Add(std::this_thread::get_id());
    return changed;
  }

 private:
  int fd_;
  Calls& drains_;
};

// A one-shot event.
class Event {
 public:
  void Set() {
    std::lock_guard lock(mutex_);
    set_ = true;
    cv_.notify_all();
  }
  void Wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return set_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool set_ = false;
};

class DeviceChangesFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    // O_NONBLOCK is what lets PipeSource::Drain stop at an empty pipe.
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    write_fd_ = fds[1];
    // The source owns the read end and closes it; the fixture keeps only the write end.
    changes_ = std::make_unique<UdevDeviceChanges>(std::make_unique<PipeSource>(fds[0], drains_));
  }
  void TearDown() override {
    changes_.reset();
    ::close(write_fd_);
  }
  void Send(const std::string& events) {
    // All bytes must go out in one write; a short write fails the test.
    ASSERT_EQ(::write(write_fd_, events.data(), events.size()), static_cast<ssize_t>(events.size()));
  }

  Calls drains_;
  int write_fd_ = -1;
  std::unique_ptr<UdevDeviceChanges> changes_;
};

TEST_F(DeviceChangesFixture, EveryChangeReachesEverySubscriberOnTheNotifierThread) {
  Calls first, second;
  auto a = changes_->Subscribe([&] { first.Add(std::this_thread::get_id()); });
  auto b = changes_->Subscribe([&] { second.Add(std::this_thread::get_id()); });
  ASSERT_TRUE(a && b);
  Send("c");
  first.WaitFor(1);
  second.WaitFor(1);
  Send("c");
  first.WaitFor(2);
  second.WaitFor(2);
  changes_.reset();  // joins the thread: no call can be on its way
  ASSERT_EQ(first.Threads().size(), 2u);
  EXPECT_EQ(second.Threads().size(), 2u);
  // Callbacks run on a thread other than the test's, and it is the same thread for every call and
  // every subscriber.
  EXPECT_NE(first.Threads()[0], std::this_thread::get_id());
  EXPECT_EQ(first.Threads()[0], first.Threads()[1]);
  EXPECT_EQ(first.Threads()[0], second.Threads()[0]);
}

TEST_F(DeviceChangesFixture, EventsOfNoInterestCallNobody) {
  Calls calls;
  auto a = changes_->Subscribe([&] { calls.Add(std::this_thread::get_id()); });
  Send("x");
  // Waiting for that drain keeps "x" and "c" in separate drains, so the single call shows that "x"
  // alone reached nobody.
  drains_.WaitFor(1);
  Send("c");
  calls.WaitFor(1);
  changes_.reset();
  EXPECT_EQ(calls.Threads().size(), 1u);
}

TEST_F(DeviceChangesFixture, DroppingASubscriptionWaitsForItsRunningCallback) {
  Event entered, release;
  std::mutex order_mutex;
  std::vector<std::string> order;
  auto record = [&](std::string what) {
    std::lock_guard lock(order_mutex);
    order.push_back(std::move(what));
  };
  auto a = changes_->Subscribe([&] {
    entered.Set();
    release.Wait();
    record("callback returned");
  });
  Send("c");
  entered.Wait();
  std::thread dropper([&] {
    // Blocks until the running callback has returned, so "callback returned" is recorded first.
    a.reset();
    record("subscription dropped");
  });
  release.Set();
  dropper.join();
  EXPECT_EQ(order, (std::vector<std::string>{"callback returned", "subscription dropped"}));
}

TEST_F(DeviceChangesFixture, DroppedSubscriptionIsNeverCalledAgain) {
  Calls dropped, kept;
  auto a = changes_->Subscribe([&] { dropped.Add(std::this_thread::get_id()); });
  auto b = changes_->Subscribe([&] { kept.Add(std::this_thread::get_id()); });
  Send("c");
  dropped.WaitFor(1);
  kept.WaitFor(1);
  a.reset();
  Send("c");
  // By the time kept has its second call, the second event has been delivered, so dropped would
  // already show a second call if it were still subscribed.
  kept.WaitFor(2);
  changes_.reset();
  EXPECT_EQ(dropped.Threads().size(), 1u);
}

TEST_F(DeviceChangesFixture, SubscriptionDroppedFromItsOwnCallback) {
  Calls after;
  std::unique_ptr<DeviceChangeSubscription> self;
  int self_calls = 0;
  self = changes_->Subscribe([&] {
    ++self_calls;
    // Releasing the subscription inside its own callback must not wait on itself. It is called
    // once, and the other subscriber keeps getting events.
    self.reset();
  });
  auto other = changes_->Subscribe([&] { after.Add(std::this_thread::get_id()); });
  Send("c");
  after.WaitFor(1);
  Send("c");
  after.WaitFor(2);
  changes_.reset();
  EXPECT_EQ(self_calls, 1);
  EXPECT_EQ(self, nullptr);
}

TEST_F(DeviceChangesFixture, SubscriptionMayOutliveTheNotifier) {
  Calls calls;
  auto a = changes_->Subscribe([&] { calls.Add(std::this_thread::get_id()); });
  changes_.reset();
  // Resetting after the notifier is destroyed must not fail, and no callback has run.
  a.reset();
  EXPECT_TRUE(calls.Threads().empty());
}

TEST(DeviceChanges, WithoutASourceThereIsNoNotification) {
  UdevDeviceChanges changes(std::unique_ptr<DeviceEventSource>{});
  EXPECT_FALSE(changes.Running());
  EXPECT_EQ(changes.Subscribe([] {}), nullptr);
}

// The machine's own monitor starts and stops cleanly whatever source it
// gets; its events are exercised in the virtual machine test.
TEST(DeviceChanges, UdevMonitorStartsAndStops) {
  // Both event sources must start a running monitor and hand out a subscription.
  for (UdevEventSource source : {UdevEventSource::kAuto, UdevEventSource::kKernel}) {
    UdevDeviceChanges changes(source);
    ASSERT_TRUE(changes.Running());
    auto subscription = changes.Subscribe([] {});
    EXPECT_NE(subscription, nullptr);
  }
}

}  // namespace
}  // namespace kb::os
