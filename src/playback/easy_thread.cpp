/*
 * Runs a worker thread that calls its callback in a loop. Generation numbers tell a worker whether
 * it is still the one meant to run, so a stopped or replaced worker leaves its loop and sees
 * IsStopRequested as true. Start and Stop serialise on start_lock_, and the stop event wakes any
 * wait early.
 */
#include "playback/easy_thread.h"

#include <system_error>

namespace kb {

namespace {
// Which worker the current thread is, if any.
thread_local const EasyThread* tls_thread = nullptr;
// Together with tls_thread, lets IsStopRequested tell which worker generation the current thread
// runs.
thread_local std::uint64_t tls_generation = 0;
constexpr auto kBetweenRuns = std::chrono::milliseconds(1);

class PlainLauncher final : public WorkerLauncher {
 public:
  std::thread Launch(std::function<void()> body) override {
    try {
      return std::thread(std::move(body));
    } catch (const std::system_error&) {
      // Failure to create a thread yields a non-joinable thread, which StartWith reads as failure.
      return {};
    }
  }
};
}  // namespace

WorkerLauncher& DefaultWorkerLauncher() {
  static PlainLauncher launcher;
  return launcher;
}

EasyThread::~EasyThread() { Stop(); }

void EasyThread::SetCallback(std::unique_ptr<ICallback> callback) {
  std::lock_guard lock(callback_lock_);
  callback_ = std::move(callback);
}

int EasyThread::StartWith(void* owner) {
  std::lock_guard lock(start_lock_);
  owner_.store(owner);
  // A live worker of the current generation is kept; only the owner is updated.
  if (worker_.joinable() && running_.load() == worker_generation_) return 0;
  // A worker that ended itself (its callback returned non-zero) is joined before a new one starts.
  if (worker_.joinable()) worker_.join();  // it ended by itself
  // Cleared so that the new worker's waits do not return at once.
  stop_.Reset();
  const std::uint64_t generation = ++next_generation_;
  // Set before launching so the worker's first loop check already sees its own generation.
  running_.store(generation);  // before the worker runs its loop
  worker_generation_ = generation;
  worker_ = launcher_.Launch([this, generation] { Work(generation); });
  if (!worker_.joinable()) {
    // On failure nothing runs, so running_ is cleared and 1 is returned.
    running_.store(0);
    return 1;
  }
  return 0;
}

void EasyThread::Stop() {
  std::lock_guard lock(start_lock_);
  running_.store(0);
  stop_.Set();
  // Stop called from the worker's own callback does not join, since a thread cannot join itself.
  if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
}

bool EasyThread::HasWorker() const {
  std::lock_guard lock(start_lock_);
  return worker_.joinable() && running_.load() == worker_generation_;
}

void EasyThread::WaitStop(std::uint32_t milliseconds) {
  clock_.WaitFor(stop_, milliseconds == kWaitForever ? os::Clock::kForever
                                                     : std::chrono::milliseconds(milliseconds));
}

bool EasyThread::IsStopRequested() const {
  // False only on the worker thread whose generation is still running; every other thread gets
  // true.
  return tls_thread != this || tls_generation != running_.load();
}

void EasyThread::Work(std::uint64_t generation) {
  tls_thread = this;
  tls_generation = generation;
  while (running_.load() == generation) {
    std::shared_ptr<ICallback> callback;
    {
      std::lock_guard lock(callback_lock_);
      // Copied under the lock so a replacement never waits for a pass.
      callback = callback_;
    }
    const int result = callback ? callback->Run(*this, owner_.load()) : 0;
    if (result != 0) {
      std::uint64_t expected = generation;
      // Clears running_ only if it still holds this generation, so a newer Start is not undone.
      running_.compare_exchange_strong(expected, 0);
      break;
    }
    // Pauses 1 ms between passes; a stop cuts the pause short.
    clock_.WaitFor(stop_, kBetweenRuns);
  }
  tls_thread = nullptr;
}

}  // namespace kb
