/*
 * Builds the simulated machine's parts: fixed descriptions of unrelated HID interfaces, a keyboard
 * configuration chosen by search identifiers, and plug and unplug steps that keep
 * keyboard_plugged_ in step with the HID system. Construction plugs the mouse, then the keyboard
 * if asked, then the headset, so the interfaces join in that order.
 */
#include "platform/os/sim/simulated_machine.h"

namespace kb::os::sim {
namespace {

// Every interface built here reports kHidCapsSuccess, so its caps query succeeds with the given
// usage page and usage.
SimHidInterface Generic(std::string path, HidAttributes attributes, std::uint16_t page,
                        std::uint16_t usage) {
  SimHidInterface iface;
  iface.path = std::move(path);
  iface.attributes = attributes;
  iface.caps = HidCaps{kHidCapsSuccess, page, usage};
  return iface;
}

}  // namespace

SimHidInterface SimulatedMachine::Mouse() {
  return Generic("\\\\?\\hid#vid_1ea7&pid_0064#7&2f3e4d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}",
                 {0x1EA7, 0x0064, 0x0200}, 0x01, 0x02);
}

SimHidInterface SimulatedMachine::UnparseableHeadset() {
  return Generic(
      "\\\\?\\HID#{00001124-0000-1000-8000-00805f9b34fb}_VID&0002054c_PID&0268#8&5a6b7c&0&0000#"
      "{4d1e55b2-f16f-11cf-88cb-001111000030}",
      {0x054C, 0x0268, 0x0100}, 0x0C, 0x01);
}

SimHidInterface SimulatedMachine::Gamepad() {
  return Generic("\\\\?\\hid#vid_0f0d&pid_00c1#7&6d7e8f&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}",
                 {0x0F0D, 0x00C1, 0x0100}, 0x01, 0x05);
}

SimKeyboardConfig SimulatedMachine::KeyboardAnswering(int vendor_id, int product_id, int interface_number,
                                                      int collection_number) {
  SimKeyboardConfig config;
  // Example: KeyboardAnswering(0, 0x1234, 1, 0) keeps the default vendor id, takes 0x1234 as
  // product id, and copies interface and collection numbers unchecked.
  if (vendor_id > 0) config.vendor_id = static_cast<std::uint16_t>(vendor_id);
  if (product_id > 0) config.product_id = static_cast<std::uint16_t>(product_id);
  config.interface_number = interface_number;
  config.collection_number = collection_number;
  return config;
}

// keyboard_ is built from clock_ and wire_, which are declared before it in the class and so
// already exist here.
SimulatedMachine::SimulatedMachine(SimKeyboardConfig keyboard, bool keyboard_plugged)
    : keyboard_(clock_, std::move(keyboard), &wire_) {
  hid_.Plug(Mouse());
  if (keyboard_plugged) PlugKeyboard();
  hid_.Plug(UnparseableHeadset());
}

void SimulatedMachine::PlugKeyboard() {
  // A second plug is a no-op and raises no device change.
  if (keyboard_plugged_) return;
  keyboard_.PlugInto(hid_);
  keyboard_plugged_ = true;
  // Raised only after the flag is set, so a listener reading KeyboardPlugged() sees the new state.
  changes_.Raise();
}

void SimulatedMachine::UnplugKeyboard() {
  if (!keyboard_plugged_) return;
  keyboard_.UnplugFrom(hid_);
  keyboard_plugged_ = false;
  changes_.Raise();
}

void SimulatedMachine::PlugGamepad() {
  // No guard here: each call plugs another gamepad interface and raises a change.
  hid_.Plug(Gamepad());
  changes_.Raise();
}

}  // namespace kb::os::sim
