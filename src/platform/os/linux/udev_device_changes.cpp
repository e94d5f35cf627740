/*
 * A thread waits on a udev netlink monitor beside a stop eventfd. It drains each batch of events
 * and, when one was an add, a remove or possibly lost, calls every active subscriber's callback
 * outside the lock. Subscribers and the worker share a mutex-guarded list of slots through a
 * shared pointer, so a subscription can outlive the notifier object. Dropping a subscription
 * removes its slot and then waits until the worker is not running that slot's callback.
 * Destruction signals the eventfd and joins the thread.
 */
#include "platform/os/linux/udev_device_changes.h"

#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <vector>

namespace kb::os {
namespace {

class UdevMonitorSource final : public DeviceEventSource {
 public:
  UdevMonitorSource(udev* context, udev_monitor* monitor) : udev_(context), monitor_(monitor) {}
  ~UdevMonitorSource() override {
    udev_monitor_unref(monitor_);
    udev_unref(udev_);
  }
  UdevMonitorSource(const UdevMonitorSource&) = delete;
  UdevMonitorSource& operator=(const UdevMonitorSource&) = delete;

  int Fd() const override { return udev_monitor_get_fd(monitor_); }

  bool Drain() override {
    bool changed = false;
    for (;;) {
      // Cleared so the ENOBUFS test below sees only this receive's error.
      errno = 0;
      udev_device* device = udev_monitor_receive_device(monitor_);
      if (!device) {
        // A full receive buffer drops events: some may have been plugs.
        if (errno == ENOBUFS) {
          changed = true;
          continue;
        }
        // Nothing left (EAGAIN: the monitor's socket does not block).
        return changed;
      }
      const char* action = udev_device_get_action(device);
      // Only adds and removes count; change events and events with no action are released without
      // a report.
      if (action && (std::strcmp(action, "add") == 0 || std::strcmp(action, "remove") == 0)) {
        changed = true;
      }
      udev_device_unref(device);
    }
  }

 private:
  udev* udev_;
  udev_monitor* monitor_;
};

// udevd makes this control socket when it starts.
bool UdevdRuns() { return ::access("/run/udev/control", F_OK) == 0; }

}  // namespace

std::unique_ptr<DeviceEventSource> MakeUdevEventSource(UdevEventSource source) {
  if (source == UdevEventSource::kAuto) {
    // Without udevd only the kernel's own events arrive, so kAuto takes those.
    source = UdevdRuns() ? UdevEventSource::kUdev : UdevEventSource::kKernel;
  }
  udev* context = udev_new();
  if (!context) return nullptr;
  udev_monitor* monitor = udev_monitor_new_from_netlink(
      context, source == UdevEventSource::kUdev ? "udev" : "kernel");
  if (!monitor) {
    udev_unref(context);
    return nullptr;
  }
  // Owned before the filter calls, so a failure that returns null still releases the monitor and
  // context through its destructor.
  auto made = std::make_unique<UdevMonitorSource>(context, monitor);
  if (udev_monitor_filter_add_match_subsystem_devtype(monitor, "hidraw", nullptr) < 0 ||
      udev_monitor_filter_add_match_subsystem_devtype(monitor, "usb", nullptr) < 0 ||
      udev_monitor_enable_receiving(monitor) < 0) {
    return nullptr;
  }
  return made;
}

struct UdevDeviceChanges::Shared {
  struct Slot {
    std::function<void()> changed;
    bool active = true;
  };
  std::mutex mutex;
  std::condition_variable idle;
  std::vector<std::shared_ptr<Slot>> slots;
  // The slot whose callback the worker runs now, or null between callbacks; thread is the worker's
  // id.
  const Slot* running = nullptr;
  std::thread::id thread;
};

class UdevDeviceChanges::Subscription final : public DeviceChangeSubscription {
 public:
  Subscription(std::shared_ptr<Shared> shared, std::shared_ptr<Shared::Slot> slot)
      : shared_(std::move(shared)), slot_(std::move(slot)) {}
  ~Subscription() override {
    std::unique_lock lock(shared_->mutex);
    // Cleared so that a snapshot the worker has already copied skips this slot.
    slot_->active = false;
    std::erase(shared_->slots, slot_);
    // From inside its own callback the wait would be for itself.
    if (std::this_thread::get_id() == shared_->thread) return;
    // After this wait the callback is not running, and the worker will not call it again, so
    // whatever it captured may be freed.
    shared_->idle.wait(lock, [&] { return shared_->running != slot_.get(); });
  }

 private:
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<Shared::Slot> slot_;
};

UdevDeviceChanges::UdevDeviceChanges(UdevEventSource source)
    : UdevDeviceChanges(MakeUdevEventSource(source)) {}

UdevDeviceChanges::UdevDeviceChanges(std::unique_ptr<DeviceEventSource> source)
    : source_(std::move(source)), shared_(std::make_shared<Shared>()) {
  if (!source_) return;
  // Its readability is the worker's stop signal in poll; it is non-blocking and is not passed to
  // child processes.
  stop_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stop_fd_ < 0) return;
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    // No thread, no notification: Subscribe says so with null.
  }
}

UdevDeviceChanges::~UdevDeviceChanges() {
  if (thread_.joinable()) {
    const std::uint64_t one = 1;
    // An eventfd write of 1 cannot fail short of overflow; the loop also
    // ends when the descriptor turns readable for any other reason.
    [[maybe_unused]] const ssize_t written = ::write(stop_fd_, &one, sizeof one);
    thread_.join();
  }
  if (stop_fd_ >= 0) ::close(stop_fd_);
}

std::unique_ptr<DeviceChangeSubscription> UdevDeviceChanges::Subscribe(
    std::function<void()> changed) {
  // No thread means no source, no eventfd, or a failed thread start; the caller then works without
  // change callbacks.
  if (!thread_.joinable()) return nullptr;
  auto slot = std::make_shared<Shared::Slot>();
  slot->changed = std::move(changed);
  std::lock_guard lock(shared_->mutex);
  shared_->slots.push_back(slot);
  return std::make_unique<Subscription>(shared_, std::move(slot));
}

void UdevDeviceChanges::Run() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->thread = std::this_thread::get_id();
  }
  pollfd fds[2] = {{source_->Fd(), POLLIN, 0}, {stop_fd_, POLLIN, 0}};
  for (;;) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // A stop request ends the loop even while monitor events are waiting.
    if (fds[1].revents != 0) return;
    // A monitor whose socket is gone tells nothing more.
    if (fds[0].revents & (POLLNVAL | POLLHUP)) return;
    if (fds[0].revents == 0 || !source_->Drain()) continue;

    std::vector<std::shared_ptr<Shared::Slot>> slots;
    {
      std::lock_guard lock(shared_->mutex);
      // Copied so callbacks run without the lock and may themselves subscribe or drop
      // subscriptions.
      slots = shared_->slots;
    }
    for (const auto& slot : slots) {
      {
        std::lock_guard lock(shared_->mutex);
        if (!slot->active) continue;
        shared_->running = slot.get();
      }
      slot->changed();
      {
        std::lock_guard lock(shared_->mutex);
        shared_->running = nullptr;
      }
      // Wakes subscription destructors that are waiting for this callback to finish.
      shared_->idle.notify_all();
    }
  }
}

}  // namespace kb::os
