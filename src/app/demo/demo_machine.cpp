/*
 * This builds the demo's simulated machine with a keyboard that answers to the given HID
 * identifiers, and plugs a virtual keyboard into the machine's HID system. Each change the virtual
 * keyboard logs is relayed, in log order, to one typed listener. Every plug or unplug on the
 * machine is followed by a device change, so subscribers see the new state. Driver set-up runs the
 * real installer against the simulated console and files, and opens the virtual device from the
 * machine's HID system.
 */
#include "app/demo/demo_machine.h"

#include "device/diagnostics.h"
#include "drivers/driver_setup.h"

namespace kb::demo {

DemoMachine::DemoMachine(const device::HidInterfaceFilter& keyboard, bool keyboard_plugged)
    : machine_(os::sim::SimulatedMachine::KeyboardAnswering(keyboard.vendor_id, keyboard.product_id,
                                                            keyboard.interface_number,
                                                            keyboard.collection_number),
               keyboard_plugged),
      virtual_keyboard_(std::make_shared<os::sim::SimVirtualKeyboard>(os::SystemClock())) {
  os::sim::SimVirtualKeyboard::PlugInto(machine_.Hid(), virtual_keyboard_);
  // On each report the observer re-reads the whole log, so entries not yet told are passed on
  // together.
  virtual_keyboard_->SetObserver([this](const os::sim::SimVirtualKeyboard::Report&) { OnVirtualReport(); });
}

// The observer is cleared first, so a report arriving while the members are destroyed does not
// call into this object.
DemoMachine::~DemoMachine() { virtual_keyboard_->SetObserver(nullptr); }

device::DeviceServices DemoMachine::KeyboardServices() {
  return {machine_.Hid(), machine_.Gate(), machine_.Time(), device::NullDiagnostics()};
}

bool DemoMachine::DriverSetup(VHidev& vhidev) {
  DriverInstaller installer(vhidev, DriverServices{console_, files_, [this] {
                                                     return device::OpenVirtualHidDevice(
                                                         machine_.Hid(), device::NullDiagnostics());
                                                   }});
  return installer.DriverSetup({});
}

void DemoMachine::PlugKeyboard() {
  machine_.PlugKeyboard();
  device_changes_.Raise();
}

void DemoMachine::UnplugKeyboard() {
  machine_.UnplugKeyboard();
  device_changes_.Raise();
}

void DemoMachine::PlugOtherDevice() {
  machine_.PlugGamepad();
  device_changes_.Raise();
}

void DemoMachine::SetTypedListener(std::function<void(const os::sim::VirtualEvent&)> listener) {
  std::lock_guard lock(typed_mutex_);
  typed_listener_ = std::move(listener);
  // The listener starts at the log's current end, so a new listener hears only the changes made
  // from now on.
  typed_seen_ = virtual_keyboard_->Log().size();
}

void DemoMachine::OnVirtualReport() {
  // Reports come from the monitor and the playback threads; the lock keeps
  // each change told once and in the log's order.
  std::lock_guard lock(typed_mutex_);
  const auto log = virtual_keyboard_->Log();
  for (; typed_seen_ < log.size(); ++typed_seen_) {
    if (typed_listener_) typed_listener_(log[typed_seen_]);
  }
}

namespace {
class ForwardingFocusSource final : public os::FocusSource {
 public:
  explicit ForwardingFocusSource(os::FocusSource& to) : to_(to) {}
  std::string_view Name() const override { return to_.Name(); }
  std::unique_ptr<os::FocusSubscription> Subscribe(std::function<void(const os::FocusedWindow&)> changed) override {
    return to_.Subscribe(std::move(changed));
  }

 private:
  os::FocusSource& to_;
};
}  // namespace

std::unique_ptr<os::FocusSource> DemoMachine::NewFocusSource() {
  return std::make_unique<ForwardingFocusSource>(focus_);
}

}  // namespace kb::demo
