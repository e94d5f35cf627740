#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/focus.h"

namespace kb::os::test {

// Collects what a focus subscription reports, from its thread, and lets a
// test wait for a report. The wait's limit only keeps a broken desktop
// from hanging the run; passing never depends on it.
class FocusRecorder {
 public:
  using Clock = std::chrono::steady_clock;

  std::function<void(const FocusedWindow&)> Callback() {
    return [this](const FocusedWindow& window) { Add(window); };
  }

  void Add(const FocusedWindow& window) {
    std::lock_guard lock(mutex_);
    reports_.push_back(window);
    times_.push_back(Clock::now());
    threads_.push_back(std::this_thread::get_id());
    arrived_.notify_all();
  }

  // Waits for a report after the first `from` that satisfies `match`;
  // its index, or -1 when none came.
  long WaitFor(std::size_t from, const std::function<bool(const FocusedWindow&)>& match,
               std::chrono::seconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    long found = -1;
    arrived_.wait_for(lock, limit, [&] {
      for (std::size_t i = from; i < reports_.size(); ++i) {
        if (match(reports_[i])) {
          found = static_cast<long>(i);
          return true;
        }
      }
      return false;
    });
    return found;
  }

  long WaitForClass(std::size_t from, const std::string& window_class) {
    return WaitFor(from, [&](const FocusedWindow& w) { return w.window_class == window_class; });
  }

  std::size_t Count() {
    std::lock_guard lock(mutex_);
    return reports_.size();
  }
  FocusedWindow At(std::size_t i) {
    std::lock_guard lock(mutex_);
    return reports_.at(i);
  }
  Clock::time_point TimeAt(std::size_t i) {
    std::lock_guard lock(mutex_);
    return times_.at(i);
  }
  std::vector<std::thread::id> Threads() {
    std::lock_guard lock(mutex_);
    return threads_;
  }
  // Every report, for failure messages.
  std::string Describe() {
    std::lock_guard lock(mutex_);
    std::ostringstream out;
    for (const FocusedWindow& w : reports_) {
      out << "[exe=" << w.executable << " class=" << w.window_class << " title=" << w.title << "] ";
    }
    return out.str();
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<FocusedWindow> reports_;
  std::vector<Clock::time_point> times_;
  std::vector<std::thread::id> threads_;
};

}  // namespace kb::os::test
