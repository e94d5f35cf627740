#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/sim/sim_keyboard.h"
#include "platform/os/sim/wire_log.h"
#include "uhid_device.h"

namespace kbvm {

// Report descriptors like a real keyboard's.
std::vector<std::uint8_t> BootKeyboardDescriptor();
// Consumer keys (report 1), the vendor collection (feature report 7 of 8
// bytes, output report 8 of 8 bytes), system control (report 2).
std::vector<std::uint8_t> VendorInterfaceDescriptor();
std::vector<std::uint8_t> MouseDescriptor();

// The test keyboard: a boot keyboard interface and a second interface whose
// vendor collection answers the feature protocol from the simulated
// keyboard's own logic, with its wire log. Unplugged when destroyed.
class VmKeyboard {
 public:
  // `tag` makes its physical locations unique; `name` is its product string.
  static std::unique_ptr<VmKeyboard> Plug(const std::string& tag, std::string* error,
                                          const std::string& name = "KB VM Keyboard");

  kb::os::sim::SimKeyboard& Sim() { return *sim_; }
  // The "set ..."/"get ..." lines so far, leaving the log empty.
  std::vector<std::string> TakeWire() { return wire_.TakeLines(); }
  std::vector<std::vector<std::uint8_t>> Outputs() const { return control_->Outputs(); }
  std::vector<std::vector<std::uint8_t>> WaitForOutputs(std::size_t count) const {
    return control_->WaitForOutputs(count, std::chrono::seconds(5));
  }
  const std::string& ControlNode() const { return control_->Node(); }
  const std::string& BootNode() const { return boot_->Node(); }
  const std::string& Tag() const { return tag_; }
  // The boot interface reports these keyboard usages down (at most six
  // besides the modifiers 0xE0-0xE7), every other key up.
  bool Keys(std::initializer_list<std::uint8_t> down);

  // Feature reads answered with only this many bytes (0: all of them).
  void SetReplyBytes(std::size_t bytes) { reply_bytes_ = bytes; }
  // Feature requests left unanswered.
  void SetSilent(bool silent) { silent_ = silent; }

 private:
  VmKeyboard() = default;
  std::string tag_;
  kb::os::sim::WireLog wire_;
  std::unique_ptr<kb::os::sim::SimKeyboard> sim_;
  std::shared_ptr<kb::os::sim::SimHidDevice> answer_;
  std::atomic<std::size_t> reply_bytes_{0};
  std::atomic<bool> silent_{false};
  std::unique_ptr<UhidDevice> boot_;
  std::unique_ptr<UhidDevice> control_;
};

// An unrelated device: a mouse of another maker.
std::unique_ptr<UhidDevice> PlugMouse(const std::string& tag, std::string* error);

}  // namespace kbvm
