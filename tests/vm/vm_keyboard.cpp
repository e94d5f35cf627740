/*
 * Builds the test keyboard from two user-space HID devices, and a stray mouse from one. Plug
 * creates the simulated keyboard first and finds its control interface. It then creates the boot
 * interface and the vendor interface. The vendor interface's report handlers run on that device's
 * own thread and pass feature reports to the simulated interface. They read the atomic silent and
 * reply-length settings, which the test thread may change at any time. Keys builds a boot input
 * report and sends it through the boot interface.
 */
#include "vm_keyboard.h"

#include <linux/uhid.h>

#include "platform/os/clock.h"

namespace kbvm {

std::vector<std::uint8_t> BootKeyboardDescriptor() {
  return {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00,
          0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x95, 0x01, 0x75, 0x08, 0x81, 0x01,
          0x95, 0x05, 0x75, 0x01, 0x05, 0x08, 0x19, 0x01, 0x29, 0x05, 0x91, 0x02, 0x95, 0x01,
          0x75, 0x03, 0x91, 0x01, 0x95, 0x06, 0x75, 0x08, 0x15, 0x00, 0x25, 0x65, 0x05, 0x07,
          0x19, 0x00, 0x29, 0x65, 0x81, 0x00, 0xC0};
}

std::vector<std::uint8_t> VendorInterfaceDescriptor() {
  return {// Consumer keys, report 1.
          0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x03, 0x19, 0x00,
          0x2A, 0xFF, 0x03, 0x75, 0x10, 0x95, 0x01, 0x81, 0x00, 0xC0,
          // Vendor collection: feature report 7 and output report 8, 7 bytes each.
          0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x07, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x09,
          0x02, 0x75, 0x08, 0x95, 0x07, 0xB1, 0x02, 0x85, 0x08, 0x09, 0x03, 0x91, 0x02, 0xC0,
          // System control, report 2.
          0x05, 0x01, 0x09, 0x80, 0xA1, 0x01, 0x85, 0x02, 0x19, 0x81, 0x29, 0x83, 0x15, 0x00, 0x25,
          0x01, 0x75, 0x01, 0x95, 0x03, 0x81, 0x02, 0x95, 0x05, 0x81, 0x01, 0xC0};
}

std::vector<std::uint8_t> MouseDescriptor() {
  return {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x09, 0x01, 0xA1, 0x00, 0x05, 0x09, 0x19, 0x01,
          0x29, 0x03, 0x15, 0x00, 0x25, 0x01, 0x95, 0x03, 0x75, 0x01, 0x81, 0x02, 0x95, 0x01,
          0x75, 0x05, 0x81, 0x01, 0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x15, 0x81, 0x25, 0x7F,
          0x75, 0x08, 0x95, 0x02, 0x81, 0x06, 0xC0, 0xC0};
}

std::unique_ptr<VmKeyboard> VmKeyboard::Plug(const std::string& tag, std::string* error,
                                             const std::string& name) {
  std::unique_ptr<VmKeyboard> keyboard(new VmKeyboard);
  VmKeyboard* k = keyboard.get();
  k->tag_ = tag;
  // The simulator has to exist before either device, because the control handlers call into the
  // interface picked out of it here.
  k->sim_ = std::make_unique<kb::os::sim::SimKeyboard>(kb::os::SystemClock(),
                                                        kb::os::sim::SimKeyboardConfig{}, &k->wire_);
  // answer_ becomes the simulated interface whose path equals the control path; if several match,
  // the last one wins.
  for (const auto& iface : k->sim_->Interfaces()) {
    if (iface.path == k->sim_->ControlPath()) k->answer_ = iface.device;
  }
  const auto& config = k->sim_->Config();

  // Both interfaces share the name, serial and ids and differ only in the "/inputN" suffix. The
  // boot interface gets no handlers, so each report request to it gets the default error reply.
  UhidSpec boot{name, "kbvm-" + tag + "/input0", "KBVM0001", config.vendor_id, config.product_id,
                config.version, BootKeyboardDescriptor()};
  k->boot_ = UhidDevice::Create(boot, {}, error);
  // Returning here destroys the partly built keyboard. A failed control device below also unplugs
  // the boot device, since its owner goes away.
  if (!k->boot_) return nullptr;

  UhidHandlers handlers;
  // Runs on the control device's thread. The simulated interface fills an 8-byte buffer that
  // starts with the requested id. A non-feature request or a refused read gets the default error
  // reply.
  handlers.get = [k](std::uint8_t id, std::uint8_t type) {
    if (k->silent_) return UhidReply{UhidReply::Kind::kIgnore, {}};
    std::vector<std::uint8_t> report(8, 0);
    report[0] = id;
    if (type != UHID_FEATURE_REPORT || !k->answer_->OnGetFeature(report)) return UhidReply{};
    // With reply_bytes_ at 3, the kernel gets the id and two bytes. A value of 0, or 8 and above,
    // leaves all 8.
    if (const std::size_t cut = k->reply_bytes_; cut != 0 && cut < report.size()) report.resize(cut);
    return UhidReply{UhidReply::Kind::kAnswer, report};
  };
  handlers.set = [k](std::uint8_t type, std::span<const std::uint8_t> report) {
    if (k->silent_) return UhidReply{UhidReply::Kind::kIgnore, {}};
    if (type != UHID_FEATURE_REPORT || !k->answer_->OnSetFeature(report)) return UhidReply{};
    return UhidReply{UhidReply::Kind::kAnswer, {}};
  };
  UhidSpec control{name, "kbvm-" + tag + "/input1", "KBVM0001", config.vendor_id, config.product_id,
                   config.version, VendorInterfaceDescriptor()};
  k->control_ = UhidDevice::Create(control, std::move(handlers), error);
  if (!k->control_) return nullptr;
  return keyboard;
}

bool VmKeyboard::Keys(std::initializer_list<std::uint8_t> down) {
  std::vector<std::uint8_t> report(8, 0);
  // Byte 0 collects one bit per modifier and byte 1 stays zero. Bytes 2 to 7 take up to six other
  // usages, and any beyond six are dropped. For example, {0xE1, 0x04} gives 02 00 04 00 00 00 00
  // 00.
  std::size_t slot = 2;
  for (std::uint8_t usage : down) {
    if (usage >= 0xE0 && usage <= 0xE7) {
      report[0] |= static_cast<std::uint8_t>(1 << (usage - 0xE0));
    } else if (slot < report.size()) {
      report[slot++] = usage;
    }
  }
  return boot_->Input(report);
}

// The mouse has an empty serial and no handlers, so report requests get the default error reply.
// Its "kbvm-mouse-" location keeps it apart from a keyboard with the same tag.
std::unique_ptr<UhidDevice> PlugMouse(const std::string& tag, std::string* error) {
  return UhidDevice::Create(
      {"KB VM Mouse", "kbvm-mouse-" + tag + "/input0", "", 0x046D, 0xC077, 0x0110, MouseDescriptor()},
      {}, error);
}

}  // namespace kbvm
