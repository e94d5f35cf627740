/*
 * Tests WorkAhead, which runs keyed jobs ahead of time on a worker thread and hands each result
 * out once by its key. Each job returns its value together with the thread it ran on, so a test
 * can tell whether Take ran a queued job itself or waited for the worker's result. HeldWorker pins
 * the worker inside a first job until the test opens its gate, so later jobs stay queued behind
 * it.
 */
#include "platform/os/work_ahead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>

namespace kb::os {
namespace {

using Ran = std::pair<int, std::thread::id>;  // a job's value and the thread it ran on

// A first job that holds the worker until the test lets it go.
struct HeldWorker {
  std::promise<void> started;
  std::promise<void> gate;
  // Shared so the running job can wait on it while the test sets gate from another thread.
  std::shared_future<void> opened{gate.get_future().share()};

  WorkAhead<Ran>::Job Job(int value) {
    return [this, value] {
      // A promise can be set only once, so each HeldWorker serves exactly one job.
      started.set_value();
      opened.wait();
      return Ran{value, std::this_thread::get_id()};
    };
  }
};

TEST(WorkAhead, ResultsAreHandedOutOnceFromTheWorker) {
  WorkAhead<Ran> ahead;
  ASSERT_TRUE(ahead.Add("a", [] { return Ran{1, std::this_thread::get_id()}; }));
  EXPECT_FALSE(ahead.Add("a", [] { return Ran{2, std::this_thread::get_id()}; })) << "pending keys are kept";
  EXPECT_TRUE(ahead.Holds("a"));
  const auto a = ahead.Take("a");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->first, 1);
  EXPECT_FALSE(ahead.Take("a")) << "taken once";
  EXPECT_FALSE(ahead.Holds("a"));
  EXPECT_FALSE(ahead.Take("never added"));
  EXPECT_TRUE(ahead.Add("a", [] { return Ran{3, std::this_thread::get_id()}; })) << "a taken key may come again";
  EXPECT_EQ(ahead.Take("a")->first, 3);
}

TEST(WorkAhead, AJobNotBegunRunsOnTheTakersThreadAndARunningOneIsWaitedFor) {
  HeldWorker held;
  WorkAhead<Ran> ahead;
  ahead.Add("held", held.Job(1));
  // Once started is set the worker is busy, so the next job is certain to be still queued when it
  // is taken.
  held.started.get_future().wait();
  std::atomic<int> queued_runs{0};
  ahead.Add("queued", [&queued_runs] {
    ++queued_runs;
    return Ran{2, std::this_thread::get_id()};
  });

  const auto queued = ahead.Take("queued");
  ASSERT_TRUE(queued);
  EXPECT_EQ(queued->second, std::this_thread::get_id()) << "the worker is busy: no waiting behind it";

  // Let go from another thread; the Take below may begin before or after.
  std::thread releaser([&held] { held.gate.set_value(); });
  // This Take finds the job already running and blocks until the releaser opens the gate.
  const auto running = ahead.Take("held");
  releaser.join();
  ASSERT_TRUE(running);
  EXPECT_EQ(running->first, 1);
  EXPECT_NE(running->second, std::this_thread::get_id()) << "the worker's result, not a second run";
  EXPECT_EQ(queued_runs.load(), 1) << "the worker skipped the job taken from its queue";
}

TEST(WorkAhead, ManyJobsTakenWhileTheWorkerRuns) {
  WorkAhead<Ran> ahead;
  constexpr int kJobs = 300;
  // Squares give each key a distinct result, so a result handed out under the wrong key fails the
  // check below.
  for (int i = 0; i < kJobs; ++i) ahead.Add(std::to_string(i), [i] { return Ran{i * i, std::this_thread::get_id()}; });
  for (int i = kJobs - 1; i >= 0; --i) {  // from the back: some run here, some on the worker
    const auto r = ahead.Take(std::to_string(i));
    ASSERT_TRUE(r) << i;
    EXPECT_EQ(r->first, i * i);
  }
}

TEST(WorkAhead, DestructionWaitsForTheRunningJobOnly) {
  HeldWorker held;
  std::atomic<bool> finished{false};
  std::thread releaser;
  {
    WorkAhead<Ran> ahead;
    // The wrapper marks that the held job ran to its end, which is what the check after the scope
    // reads.
    ahead.Add("held", [&held, &finished, job = held.Job(1)] {
      Ran r = job();
      finished = true;
      return r;
    });
    held.started.get_future().wait();
    // Still queued when the scope ends; the test asserts nothing about whether it runs.
    ahead.Add("queued", [] { return Ran{2, std::this_thread::get_id()}; });
    releaser = std::thread([&held] { held.gate.set_value(); });
  }  // joins the worker
  // True only if the destructor returned after the released job had set finished.
  EXPECT_TRUE(finished.load());
  releaser.join();
}

}  // namespace
}  // namespace kb::os
