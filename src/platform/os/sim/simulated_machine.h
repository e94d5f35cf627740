#pragma once
#include <memory>

#include "platform/os/sim/manual_clock.h"
#include "platform/os/sim/sim_hid.h"
#include "platform/os/sim/sim_keyboard.h"
#include "platform/os/sim/wire_log.h"

namespace kb::os::sim {

// A machine with the keyboard and a few unrelated HID interfaces (a mouse, a
// headset with a path that does not parse), simulated time, the device gate
// and one wire log of everything sent. Engine code is handed Hid(), Gate()
// and Time(); the traced gate and clock write into Wire(). Plugging and
// unplugging, like the machine's construction, belong to one thread.
class SimulatedMachine {
 public:
  explicit SimulatedMachine(SimKeyboardConfig keyboard = {}, bool keyboard_plugged = true);

  // A keyboard that a search with these identifiers selects (as config.xml
  // gives them); a vendor or product id of 0 or less keeps the default.
  static SimKeyboardConfig KeyboardAnswering(int vendor_id, int product_id, int interface_number,
                                             int collection_number);

  SimHidSystem& Hid() { return hid_; }
  NamedGate& Gate() { return traced_gate_; }
  Clock& Time() { return traced_clock_; }
  SimNamedGate& RawGate() { return gate_; }
  ManualClock& RawClock() { return clock_; }
  WireLog& Wire() { return wire_; }
  SimKeyboard& Keyboard() { return keyboard_; }

  // Each plug or unplug that changes the machine raises one device change,
  // after the change can be seen.
  SimDeviceChanges& DeviceChanges() { return changes_; }

  void PlugKeyboard();
  void UnplugKeyboard();
  bool KeyboardPlugged() const { return keyboard_plugged_; }
  // Plugs another unrelated device (a gamepad).
  void PlugGamepad();

  static SimHidInterface Mouse();
  static SimHidInterface UnparseableHeadset();
  static SimHidInterface Gamepad();

 private:
  SimHidSystem hid_;
  SimNamedGate gate_;
  ManualClock clock_;
  WireLog wire_;
  TracingClock traced_clock_{clock_, wire_};
  TracingGate traced_gate_{gate_, wire_, clock_};
  SimKeyboard keyboard_;
  bool keyboard_plugged_ = false;
  SimDeviceChanges changes_;
};

}  // namespace kb::os::sim
