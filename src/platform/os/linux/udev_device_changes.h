#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "platform/os/device_change.h"

namespace kb::os {

// Where device events come from. The "udev" source tells of a device after
// udevd has applied its rules (permissions, the seat user's access list);
// the "kernel" source tells earlier, when opening a new node can still be
// refused, and is the only one where no udevd runs.
enum class UdevEventSource { kAuto, kUdev, kKernel };

// A readable descriptor that stands for waiting device events.
class DeviceEventSource {
 public:
  virtual ~DeviceEventSource() = default;
  virtual int Fd() const = 0;
  // Takes every waiting event; true when any of them was a device added or
  // removed (or events were lost, which may have been such).
  virtual bool Drain() = 0;
};

// A libudev monitor of the "hidraw" and "usb" subsystems. kAuto picks the
// "udev" source when udevd runs, else the "kernel" source. Null when no
// monitor can be set up.
std::unique_ptr<DeviceEventSource> MakeUdevEventSource(UdevEventSource source);

// Device changes on Linux: a thread of its own waits on the event source
// and on a stop signal, and calls every subscriber once per batch of added
// or removed devices (events that arrive together make one change). The
// callbacks run on that thread. Dropping a subscription waits for its
// running callback, unless it is dropped from inside that callback, and it
// is never called again. Destroying the notifier stops and joins the thread
// (so never from one of its callbacks); subscriptions may outlive it.
class UdevDeviceChanges final : public DeviceChangeNotifier {
 public:
  explicit UdevDeviceChanges(UdevEventSource source = UdevEventSource::kAuto);
  // Over any event source (tests); null: no notification.
  explicit UdevDeviceChanges(std::unique_ptr<DeviceEventSource> source);
  ~UdevDeviceChanges() override;
  UdevDeviceChanges(const UdevDeviceChanges&) = delete;
  UdevDeviceChanges& operator=(const UdevDeviceChanges&) = delete;

  [[nodiscard]] std::unique_ptr<DeviceChangeSubscription> Subscribe(
      std::function<void()> changed) override;

  // False when the machine gave no monitor: Subscribe then returns null.
  bool Running() const { return thread_.joinable(); }

 private:
  struct Shared;
  class Subscription;
  void Run();

  std::unique_ptr<DeviceEventSource> source_;
  std::shared_ptr<Shared> shared_;
  int stop_fd_ = -1;
  std::thread thread_;
};

}  // namespace kb::os
