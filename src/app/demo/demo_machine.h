#pragma once
// The machine the demo mode (kbconfig --simulated) runs on: the simulated
// keyboard answering to the settings' identifiers among unrelated HID
// devices, the filter driver, the virtual keyboard and device-change
// notifications on plug and unplug. Keyboard commands pace themselves on a
// simulated clock, so the demo never waits for the keyboard; key events and
// playback run in real time.
//
// Whatever uses its parts (the main window, its monitor and playback) must
// end before the machine does.

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

#include "app/demo/demo_device_changes.h"
#include "device/hid_device.h"
#include "drivers/vhidev.h"
#include "platform/os/sim/sim_device_console.h"
#include "platform/os/sim/sim_filter_driver.h"
#include "platform/os/sim/sim_focus_source.h"
#include "platform/os/sim/sim_virtual_keyboard.h"
#include "platform/os/sim/simulated_machine.h"

namespace kb::demo {

class DemoMachine {
 public:
  explicit DemoMachine(const device::HidInterfaceFilter& keyboard, bool keyboard_plugged = true);
  ~DemoMachine();
  DemoMachine(const DemoMachine&) = delete;
  DemoMachine& operator=(const DemoMachine&) = delete;

  // The keyboard link's services: the machine's HID system, gate and
  // simulated clock, without diagnostic lines.
  device::DeviceServices KeyboardServices();
  os::sim::SimFilterDriver& FilterDriver() { return filter_; }
  os::sim::SimVirtualKeyboard& VirtualKeyboard() { return *virtual_keyboard_; }
  os::DeviceChangeNotifier& DeviceChanges() { return device_changes_; }
  DemoDeviceChanges& RawDeviceChanges() { return device_changes_; }
  os::sim::SimulatedMachine& Machine() { return machine_; }
  os::sim::WireLog& Wire() { return machine_.Wire(); }
  // The window in front, moved by the demo's strip.
  os::sim::SimFocusSource& Focus() { return focus_; }
  // A source that forwards to Focus(), for the program to own.
  std::unique_ptr<os::FocusSource> NewFocusSource();

  // Start-up's driver set-up: the companion drivers are present, so the
  // virtual keyboard is opened into `vhidev`. Whether it is present.
  bool DriverSetup(VHidev& vhidev);

  // Plugging and unplugging raise a device change, as the system does.
  void PlugKeyboard();
  void UnplugKeyboard();
  bool KeyboardPlugged() const { return machine_.KeyboardPlugged(); }
  // An unrelated device comes.
  void PlugOtherDevice();

  // Each change the virtual keyboard emits, in order, on the thread that
  // typed it. Null stops the calls.
  void SetTypedListener(std::function<void(const os::sim::VirtualEvent&)> listener);

 private:
  void OnVirtualReport();

  os::sim::SimulatedMachine machine_;
  os::sim::SimFilterDriver filter_;
  std::shared_ptr<os::sim::SimVirtualKeyboard> virtual_keyboard_;
  os::sim::SimProcessInfo files_;
  os::sim::SimDeviceConsole console_{files_};
  DemoDeviceChanges device_changes_;
  os::sim::SimFocusSource focus_;

  std::mutex typed_mutex_;
  std::function<void(const os::sim::VirtualEvent&)> typed_listener_;
  std::size_t typed_seen_ = 0;
};

}  // namespace kb::demo
