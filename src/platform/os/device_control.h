#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>

namespace kb::os {

// Access asked for when a control device is opened.
enum class DeviceAccess : std::uint32_t {
  kRead = 1,
  kWrite = 2,
  kReadWrite = 3,
};

enum class ControlStatus {
  kCompleted,  // the driver completed the request
  kAborted,    // the request's abort was raised, or its handle closed; it was cancelled
  kFailed,     // the request was refused or failed
  kGone,       // the device went away (its driver or service stopped): no
               // request on this handle completes again; open it anew
};

struct ControlResult {
  ControlStatus status = ControlStatus::kFailed;
  std::size_t bytes_returned = 0;
};

// The abort of the requests its owner issues with it, and of no others.
// Raising it ends the request waiting with it and makes every request
// issued with it later return kAborted at once, until it is cleared: a
// raise that comes just before the request is issued is never lost.
// Thread-safe.
class AbortSource {
 public:
  AbortSource() = default;
  AbortSource(const AbortSource&) = delete;
  AbortSource& operator=(const AbortSource&) = delete;

  void Raise() {
    raised_.store(true);
    std::lock_guard lock(mutex_);
    for (const auto& wake : wakers_) wake();
  }
  void Clear() { raised_.store(false); }
  bool Raised() const { return raised_.load(); }

  // For ControlHandle implementations: while a Watch lives, each Raise
  // calls its `wake` on the raising thread. Take it before testing Raised
  // and waiting, and let it go without holding any lock that `wake` takes;
  // letting it go waits for a `wake` under way.
  class [[nodiscard]] Watch {
   public:
    Watch(AbortSource* source, std::function<void()> wake) : source_(source) {
      if (source_ == nullptr) return;
      std::lock_guard lock(source_->mutex_);
      self_ = source_->wakers_.insert(source_->wakers_.end(), std::move(wake));
    }
    ~Watch() {
      if (source_ == nullptr) return;
      std::lock_guard lock(source_->mutex_);
      source_->wakers_.erase(self_);
    }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

   private:
    AbortSource* source_;
    std::list<std::function<void()>>::iterator self_;
  };

 private:
  std::atomic<bool> raised_{false};
  std::mutex mutex_;  // guards wakers_; held while they run
  std::list<std::function<void()>> wakers_;
};

// An open control device (a driver's named device). Destroying it closes
// it. Thread-safe: requests from several threads may be pending at once,
// each waiting for its own completion.
class ControlHandle {
 public:
  virtual ~ControlHandle() = default;

  // Issues one control request and waits without time limit until the
  // driver completes it, or until `abort` (when given) is raised: then the
  // request is cancelled and kAborted returned. Other requests on the
  // handle are not touched by that abort.
  virtual ControlResult Control(std::uint32_t code, std::span<const std::uint8_t> input,
                                std::span<std::uint8_t> output, AbortSource* abort) = 0;
  // Closes the handle to requests: those pending end with kAborted, later
  // ones fail at once.
  virtual void Close() = 0;
};

struct ControlOpenResult {
  std::unique_ptr<ControlHandle> handle;  // null on failure
  std::uint32_t error = 0;                // system error code when handle is null
};

// Opens drivers' control devices by name ("\\.\vhidflt").
class ControlDeviceSystem {
 public:
  virtual ~ControlDeviceSystem() = default;
  virtual ControlOpenResult Open(std::string_view name, DeviceAccess access) = 0;
};

}  // namespace kb::os
