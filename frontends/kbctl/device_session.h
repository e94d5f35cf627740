#pragma once
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "cli.h"
#include "device/hid_device.h"
#include "device/keyboard_protocol.h"
#include "platform/os/sim/simulated_machine.h"

namespace kbctl {

// The keyboard link a device command works over: the identifiers from
// config.xml of ctx.folders, and either the machine's real HID system or, with
// --simulated, a simulated machine whose keyboard answers to those
// identifiers. Diagnostic lines of the searches are shown only with -v.
class DeviceSession {
 public:
  DeviceSession(Context& ctx, std::string_view command);

  const kb::device::HidInterfaceFilter& Keyboard() const { return keyboard_; }
  kb::device::DeviceServices Services();
  kb::device::HidDevice& Device() { return *device_; }
  kb::device::KeyboardProtocol& Protocol() { return *protocol_; }

  // Opens the keyboard; when that fails says so on stderr and returns false.
  bool OpenKeyboard();
  // Reports that the keyboard is not found; returns kExitFailed.
  int NotFound();
  // With --simulated, the traffic so far as text lines (also in JSON).
  void PrintWire();
  void AddWire(nlohmann::json& result);

  std::string DescribeKeyboard() const;

 private:
  Context& ctx_;
  std::string command_;
  kb::device::HidInterfaceFilter keyboard_;
  std::unique_ptr<kb::os::sim::SimulatedMachine> machine_;
  std::unique_ptr<kb::device::HidDevice> device_;
  std::unique_ptr<kb::device::KeyboardProtocol> protocol_;
};

// The key tables as text and as JSON (ids with their key names).
void PrintKeyTables(const Context& ctx, const kb::device::KeyTables& tables);
nlohmann::json KeyTablesJson(const kb::device::KeyTables& tables);

}  // namespace kbctl
