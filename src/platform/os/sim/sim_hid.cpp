/*
 * Models a machine's HID interfaces as a list of slots. Each slot is an interface description
 * stamped with a generation number. Open hands out handles that copy the slot. On every call, a
 * handle checks that a slot with the same path and generation still exists. Unplugging erases the
 * slot, so older handles go dead even when the path is plugged again. Counters of open handles and
 * successful opens share the slots' mutex. The file also holds a device-change notifier over a
 * subscriber list and a gate that blocks waiters while it is held.
 */
#include "platform/os/sim/sim_hid.h"

#include <algorithm>
#include <functional>

namespace kb::os::sim {

class SimHidSystem::Handle final : public HidHandle {
 public:
  Handle(SimHidSystem& system, SimHidInterface iface, std::uint64_t generation,
         std::uintptr_t native)
      : system_(system), iface_(std::move(iface)), generation_(generation), native_(native) {}
  // Lowers the count that Open raised, so OpenHandleCount falls back as handles are destroyed.
  ~Handle() override { system_.HandleClosed(); }

  std::uintptr_t NativeValue() const override { return native_; }
  std::optional<HidAttributes> Attributes() override {
    // Every query goes through Alive. A handle whose slot was unplugged answers nullopt or false,
    // even though it still holds its own copy of the interface.
    return Alive() ? iface_.attributes : std::nullopt;
  }
  std::optional<HidCaps> Caps() override { return Alive() ? iface_.caps : std::nullopt; }
  std::optional<std::u16string> SerialNumber() override { return Alive() ? iface_.serial : std::nullopt; }
  std::optional<std::u16string> Manufacturer() override {
    return Alive() ? iface_.manufacturer : std::nullopt;
  }
  std::optional<std::u16string> Product() override { return Alive() ? iface_.product : std::nullopt; }

  bool SetFeature(std::span<const std::uint8_t> report) override {
    return Alive() && iface_.device && iface_.device->OnSetFeature(report);
  }
  bool GetFeature(std::span<std::uint8_t> report) override {
    return Alive() && iface_.device && iface_.device->OnGetFeature(report);
  }
  bool WriteOutput(std::span<const std::uint8_t> report) override {
    return Alive() && iface_.device && iface_.device->OnWriteOutput(report);
  }

 private:
  bool Alive() const { return system_.Alive(iface_.path, generation_); }

  SimHidSystem& system_;
  SimHidInterface iface_;
  std::uint64_t generation_;
  std::uintptr_t native_;
};

void SimHidSystem::Plug(SimHidInterface iface) {
  std::lock_guard lock(mutex_);
  // next_generation_ starts at 1 and only grows. For example: plug (generation 1), open, unplug,
  // then plug the same path again (generation 2). The old handle's Alive compares 1 against 2 and
  // fails.
  slots_.push_back(Slot{std::move(iface), next_generation_++});
}

bool SimHidSystem::Unplug(const std::string& path) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(slots_.begin(), slots_.end(),
                         [&](const Slot& s) { return s.iface.path == path; });
  if (it == slots_.end()) return false;
  slots_.erase(it);
  return true;
}

void SimHidSystem::UnplugAll() {
  std::lock_guard lock(mutex_);
  slots_.clear();
}

void SimHidSystem::SetEnumerationFails(bool fails) {
  std::lock_guard lock(mutex_);
  enumeration_fails_ = fails;
}

void SimHidSystem::SetPathListError(std::uint32_t error, HidPathListStage stage) {
  std::lock_guard lock(mutex_);
  path_list_error_ = error;
  path_list_stage_ = stage;
}

std::size_t SimHidSystem::OpenHandleCount() const {
  std::lock_guard lock(mutex_);
  return open_handles_;
}

std::size_t SimHidSystem::OpenCount() const {
  std::lock_guard lock(mutex_);
  return open_count_;
}

std::optional<std::vector<HidInterfaceEntry>> SimHidSystem::EnumerateInterfaces() {
  std::lock_guard lock(mutex_);
  if (enumeration_fails_) return std::nullopt;
  std::vector<HidInterfaceEntry> entries;
  for (const Slot& slot : slots_) {
    const SimHidInterface& i = slot.iface;
    // An interface with detail_ok false is still listed, but with a blank path and its flag passed
    // on.
    entries.push_back({i.detail_ok ? i.path : std::string(), i.interface_class, i.flags, i.detail_ok});
  }
  return entries;
}

HidPathList SimHidSystem::ListInterfacePaths() {
  std::lock_guard lock(mutex_);
  HidPathList list;
  list.error = path_list_error_;
  list.failed_stage = path_list_stage_;
  // A set error replaces the whole list: the caller gets the error and stage and no paths.
  if (list.error != 0) return list;
  for (const Slot& slot : slots_) {
    if (slot.iface.listed) list.paths.push_back(slot.iface.path);
  }
  return list;
}

HidOpenResult SimHidSystem::Open(std::string_view path, HidOpenMode /*mode*/) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(slots_.begin(), slots_.end(),
                         [&](const Slot& s) { return s.iface.path == path; });
  if (it == slots_.end()) return {nullptr, 2};  // file not found
  if (!it->iface.openable) return {nullptr, it->iface.open_error};
  ++open_handles_;
  ++open_count_;
  // Native values step by 4 from 0x100, so the first open gives 0x104 and the second 0x108. They
  // are never reused.
  next_native_ += 4;
  // The handle gets its own copy of the interface and generation, so erasing the slot later leaves
  // the handle's data intact.
  return {std::make_unique<Handle>(*this, it->iface, it->generation, next_native_), 0};
}

bool SimHidSystem::Alive(const std::string& path, std::uint64_t generation) const {
  std::lock_guard lock(mutex_);
  return std::any_of(slots_.begin(), slots_.end(), [&](const Slot& s) {
    return s.iface.path == path && s.generation == generation;
  });
}

void SimHidSystem::HandleClosed() {
  std::lock_guard lock(mutex_);
  --open_handles_;
}

std::unique_ptr<DeviceChangeSubscription> SimDeviceChanges::Subscribe(std::function<void()> changed) {
  return subscribers_.Add(std::move(changed));
}

void SimDeviceChanges::Raise() { subscribers_.Raise(); }

std::size_t SimDeviceChanges::SubscriberCount() const { return subscribers_.Count(); }

bool SimNamedGate::WaitAndRelease(std::string_view /*name*/) {
  std::unique_lock lock(mutex_);
  // A failed create returns before the counter, so WaitCount counts only calls that went on to
  // wait.
  if (create_fails_) return false;
  ++waits_;
  // Blocks while held_ is true; a gate that was never held passes at once.
  released_.wait(lock, [this] { return !held_; });
  return true;
}

void SimNamedGate::Hold() {
  std::lock_guard lock(mutex_);
  held_ = true;
}

void SimNamedGate::Release() {
  {
    std::lock_guard lock(mutex_);
    held_ = false;
  }
  released_.notify_all();
}

void SimNamedGate::SetCreateFails(bool fails) {
  std::lock_guard lock(mutex_);
  create_fails_ = fails;
}

std::size_t SimNamedGate::WaitCount() const {
  std::lock_guard lock(mutex_);
  return waits_;
}

}  // namespace kb::os::sim
