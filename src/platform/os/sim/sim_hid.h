#pragma once
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/os/device_change.h"
#include "platform/os/hid.h"
#include "platform/os/sim/sim_subscribers.h"

namespace kb::os::sim {

// The device side of one simulated HID interface (one collection). A
// simulated keyboard or virtual device implements the transfers it answers;
// the defaults fail them, as a device without such reports would.
class SimHidDevice {
 public:
  virtual ~SimHidDevice() = default;
  virtual bool OnSetFeature(std::span<const std::uint8_t> /*report*/) { return false; }
  virtual bool OnGetFeature(std::span<std::uint8_t> /*report*/) { return false; }
  virtual bool OnWriteOutput(std::span<const std::uint8_t> /*report*/) { return false; }
};

// How one simulated interface presents itself to the enumeration and to
// attribute queries.
struct SimHidInterface {
  std::string path;
  Guid interface_class = kHidInterfaceClass;
  std::uint32_t flags = 1;  // "active"
  bool detail_ok = true;    // false: enumeration cannot give its path
  bool openable = true;     // false: Open fails with open_error
  std::uint32_t open_error = 5;  // access denied
  bool listed = true;       // shown in ListInterfacePaths
  std::optional<HidAttributes> attributes = HidAttributes{};
  std::optional<HidCaps> caps = HidCaps{kHidCapsSuccess, 0, 0};
  std::optional<std::u16string> serial, manufacturer, product;
  std::shared_ptr<SimHidDevice> device;  // may be null: transfers fail
};

// A simulated machine's HID interfaces: plug and unplug at run time, with
// fault injection for the enumeration itself. Thread-safe.
class SimHidSystem final : public HidSystem {
 public:
  void Plug(SimHidInterface iface);     // appended to enumeration order
  bool Unplug(const std::string& path);  // open handles start failing
  void UnplugAll();

  void SetEnumerationFails(bool fails);
  void SetPathListError(std::uint32_t error,  // 0: no error
                         HidPathListStage stage = HidPathListStage::kSize);

  std::size_t OpenHandleCount() const;
  std::size_t OpenCount() const;  // successful opens so far

  std::optional<std::vector<HidInterfaceEntry>> EnumerateInterfaces() override;
  HidPathList ListInterfacePaths() override;
  HidOpenResult Open(std::string_view path, HidOpenMode mode) override;

 private:
  class Handle;
  struct Slot {
    SimHidInterface iface;
    std::uint64_t generation = 0;  // changes on unplug, orphaning handles
  };
  bool Alive(const std::string& path, std::uint64_t generation) const;
  void HandleClosed();

  mutable std::mutex mutex_;
  std::vector<Slot> slots_;
  std::uint64_t next_generation_ = 1;
  bool enumeration_fails_ = false;
  std::uint32_t path_list_error_ = 0;
  HidPathListStage path_list_stage_ = HidPathListStage::kSize;
  std::size_t open_handles_ = 0;
  std::size_t open_count_ = 0;
  std::uintptr_t next_native_ = 0x100;
  friend class Handle;
};

// Device-change notifications of a simulated machine. Raise runs each
// subscriber's callback once, on the raising thread, one callback of a
// subscriber at a time. A subscription may be dropped on any thread, also
// from inside its own callback; elsewhere its destructor waits for a
// running callback of it. Either side may outlive the other.
class SimDeviceChanges final : public DeviceChangeNotifier {
 public:
  [[nodiscard]] std::unique_ptr<DeviceChangeSubscription> Subscribe(std::function<void()> changed) override;
  void Raise();
  std::size_t SubscriberCount() const;

 private:
  SimSubscribers<DeviceChangeSubscription> subscribers_;
};

// A named gate that another (simulated) process can hold. Counts waits.
class SimNamedGate final : public NamedGate {
 public:
  bool WaitAndRelease(std::string_view name) override;
  void Hold();     // makes waiters block until Release
  void Release();
  void SetCreateFails(bool fails);
  std::size_t WaitCount() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool held_ = false;
  bool create_fails_ = false;
  std::size_t waits_ = 0;
};

}  // namespace kb::os::sim
