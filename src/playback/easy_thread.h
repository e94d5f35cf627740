#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/os/clock.h"

namespace kb {

// What a worker's run callback sees of its thread.
class IEasyThread {
 public:
  virtual ~IEasyThread() = default;
  virtual void Lock() = 0;    // the worker lock, over the worker's data
  virtual void Unlock() = 0;
  // WaitStop without time limit.
  static constexpr std::uint32_t kWaitForever = 0xFFFFFFFF;

  // Waits at most that long on the worker's clock; returns early when a
  // stop is requested.
  virtual void WaitStop(std::uint32_t milliseconds) = 0;
  // True when the calling thread is not the worker meant to run.
  virtual bool IsStopRequested() const = 0;

  void SetParam(void* pointer, std::intptr_t value) {
    param_ = pointer;
    param_value_ = value;
  }
  void* Param() const { return param_; }
  std::intptr_t ParamValue() const { return param_value_; }

 private:
  void* param_ = nullptr;
  std::intptr_t param_value_ = 0;
};

// Holds an IEasyThread's worker lock for a scope.
class EasyThreadLock {
 public:
  explicit EasyThreadLock(IEasyThread& thread) : thread_(thread) { thread_.Lock(); }
  ~EasyThreadLock() { thread_.Unlock(); }
  EasyThreadLock(const EasyThreadLock&) = delete;
  EasyThreadLock& operator=(const EasyThreadLock&) = delete;

 private:
  IEasyThread& thread_;
};

// Creates the worker's threads. Tests hand in one that holds a new worker
// back or refuses to create it.
class WorkerLauncher {
 public:
  virtual ~WorkerLauncher() = default;
  // A thread running `body`; a thread that is not joinable when none could
  // be created.
  virtual std::thread Launch(std::function<void()> body) = 0;
};

// Plain threads.
WorkerLauncher& DefaultWorkerLauncher();

// A worker thread that calls its run callback again and again (1 ms apart)
// until it is stopped or the callback returns non-zero. Start and Stop are
// serialised; Stop returns only after the worker has ended, so a start that
// follows a stop always runs a fresh worker.
class EasyThread final : public IEasyThread {
 public:
  class ICallback {
   public:
    virtual ~ICallback() = default;
    virtual int Run(IEasyThread& thread, void* owner) = 0;
  };
  // Calls a member function of the owner handed to Start.
  template <class Owner>
  class Callback final : public ICallback {
   public:
    using Member = int (Owner::*)(IEasyThread&);
    explicit Callback(Member member) : member_(member) {}
    int Run(IEasyThread& thread, void* owner) override {
      return (static_cast<Owner*>(owner)->*member_)(thread);
    }

   private:
    Member member_;
  };

  explicit EasyThread(os::Clock& clock = os::SystemClock(),
                      WorkerLauncher& launcher = DefaultWorkerLauncher())
      : clock_(clock), launcher_(launcher) {}
  ~EasyThread() override;
  EasyThread(const EasyThread&) = delete;
  EasyThread& operator=(const EasyThread&) = delete;

  // Takes effect from the next pass; a pass under way finishes with the
  // callback it began with.
  void SetCallback(std::unique_ptr<ICallback> callback);
  // 0 on success, 1 when no worker could be created. With a worker running
  // it only records the owner.
  template <class Owner>
  int Start(Owner* owner) {
    return StartWith(owner);
  }
  void Stop();
  bool HasWorker() const;

  void Lock() override { worker_lock_.lock(); }
  void Unlock() override { worker_lock_.unlock(); }
  void WaitStop(std::uint32_t milliseconds) override;
  bool IsStopRequested() const override;

 private:
  int StartWith(void* owner);
  void Work(std::uint64_t generation);

  os::Clock& clock_;
  WorkerLauncher& launcher_;
  std::mutex worker_lock_;
  // Guards callback_ only: a pass runs its own copy outside the lock, so
  // replacing the callback never waits for a pass to end.
  std::mutex callback_lock_;
  std::shared_ptr<ICallback> callback_;
  std::atomic<void*> owner_{nullptr};

  mutable std::mutex start_lock_;  // serialises Start and Stop
  std::thread worker_;
  std::uint64_t worker_generation_ = 0;
  std::uint64_t next_generation_ = 0;
  std::atomic<std::uint64_t> running_{0};  // generation meant to run, 0 for none

  os::WaitEvent stop_;  // the stop event: manual reset, cleared by Start
};

}  // namespace kb
