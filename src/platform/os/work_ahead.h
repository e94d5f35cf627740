#pragma once
// WorkAhead: jobs done on a thread of its own before anyone asks for their
// results, so that slow work (decoding the images a window is about to
// paint) runs beside the thread that will need it.
//
//   WorkAhead<QImage> ahead;
//   ahead.Add("main:bg_png", [data] { return Decode(data); });
//   ...
//   std::optional<QImage> image = ahead.Take("main:bg_png");
//
// Take never waits for work that has not begun: a job still queued runs on
// the caller's thread at once, so asking early costs no more than doing the
// work without this class. A result is handed out once; asking again gives
// nullopt, as for a key never added. The worker starts with the first job;
// if no thread can be started, every job runs when it is taken.
// The destructor waits only for the job the worker is running. Jobs must
// not throw: one that does on the worker ends the program.

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace kb::os {

template <typename Result>
class WorkAhead {
 public:
  using Job = std::function<Result()>;

  WorkAhead() = default;
  WorkAhead(const WorkAhead&) = delete;
  WorkAhead& operator=(const WorkAhead&) = delete;
  ~WorkAhead() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    if (worker_.joinable()) worker_.join();
  }

  // Queues `job` under `key`; false (nothing queued) when the key is already
  // queued, running or done and not yet taken.
  bool Add(const std::string& key, Job job) {
    {
      std::lock_guard lock(mutex_);
      if (!entries_.try_emplace(key, std::move(job)).second) return false;
      queue_.push_back(key);
      StartWorker();
    }
    changed_.notify_all();
    return true;
  }

  // Whether `key` is queued, running or done and not yet taken.
  bool Holds(const std::string& key) const {
    std::lock_guard lock(mutex_);
    return entries_.count(key) > 0;
  }

  // The result of `key`'s job: done here if the worker has not begun it,
  // waited for if it runs. nullopt when the key is unknown, was taken, or
  // another thread is taking it.
  std::optional<Result> Take(const std::string& key) {
    std::unique_lock lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end() || it->second.claimed) return std::nullopt;
    if (it->second.state == State::kQueued) {
      Job job = std::move(it->second.job);
      entries_.erase(it);  // the worker skips a key it cannot find
      lock.unlock();
      return job();
    }
    it->second.claimed = true;  // the entry stays until this Take erases it
    changed_.wait(lock, [&] { return it->second.state == State::kDone; });
    std::optional<Result> result = std::move(it->second.result);
    entries_.erase(it);
    return result;
  }

 private:
  enum class State { kQueued, kRunning, kDone };
  struct Entry {
    explicit Entry(Job j) : job(std::move(j)) {}
    Job job;
    State state = State::kQueued;
    bool claimed = false;  // a Take waits for it
    std::optional<Result> result;
  };

  // Called with the lock held.
  void StartWorker() {
    if (worker_.joinable() || no_thread_) return;
    try {
      worker_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      no_thread_ = true;  // Take does each job itself
    }
  }

  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      const std::string key = std::move(queue_.front());
      queue_.pop_front();
      auto it = entries_.find(key);
      if (it == entries_.end() || it->second.state != State::kQueued) continue;
      // A running entry is erased only by the Take that waits for it, so
      // the iterator holds while the lock is let go.
      it->second.state = State::kRunning;
      Job job = std::move(it->second.job);
      lock.unlock();
      Result result = job();
      lock.lock();
      it->second.result = std::move(result);
      it->second.state = State::kDone;
      changed_.notify_all();
    }
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Entry> entries_;
  std::deque<std::string> queue_;  // keys in the order added
  bool stopping_ = false;
  bool no_thread_ = false;
  std::thread worker_;
};

}  // namespace kb::os
