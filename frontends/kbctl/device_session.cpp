/*
 * Builds the link a device command uses to reach the keyboard. The constructor reads the
 * identifiers from the configuration file and creates a simulated machine when asked. It then
 * stacks a HID device and the keyboard protocol on the services Services picks, which are
 * simulated or platform ones depending on whether machine_ is set. OpenKeyboard and NotFound
 * report failures on the error stream, and PrintWire and AddWire show simulated traffic. The two
 * key table helpers print or serialise the twelve-entry key tables.
 */
#include "device_session.h"

#include <cstdio>
#include <ostream>

#include "datafiles/app_config.h"
#include "device/device_platform.h"
#include "keys/key_usage.h"

namespace kbctl {
namespace {

// A config that cannot be read does not stop the command: it warns and goes on with whatever
// identifiers the config object then reports.
kb::device::HidInterfaceFilter LoadKeyboardIds(const Context& ctx, std::string_view command) {
  kb::AppConfig config;
  const auto file = ctx.folders.ConfigFile();
  if (!config.Load(file)) {
    ctx.Err() << "kbctl " << command << ": warning: cannot read " << file.string()
              << "; the keyboard identifiers are 0\n";
  }
  return {config.vendor_id(), config.product_id(), config.interface_number(), config.subdevice()};
}

// Zero-padded lowercase hex with no prefix: Hex(0x1c, 4) gives "001c". Width is only a minimum, so
// longer values are not cut.
std::string Hex(int value, int width) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*x", width, static_cast<unsigned>(value));
  return text;
}

}  // namespace

DeviceSession::DeviceSession(Context& ctx, std::string_view command)
    : ctx_(ctx), command_(command), keyboard_(LoadKeyboardIds(ctx, command)) {
  // The machine must exist before Services is called in the next step, or the device would be
  // built on the platform services instead.
  if (ctx.simulated) {
    machine_ = std::make_unique<kb::os::sim::SimulatedMachine>(kb::os::sim::SimulatedMachine::KeyboardAnswering(
        keyboard_.vendor_id, keyboard_.product_id, keyboard_.interface_number, keyboard_.collection_number));
  }
  // The protocol is given *device_, so the device is made first. The member order destroys
  // protocol_ before device_ and device_ before machine_.
  device_ = std::make_unique<kb::device::HidDevice>(Services());
  protocol_ = std::make_unique<kb::device::KeyboardProtocol>(*device_);
}

kb::device::DeviceServices DeviceSession::Services() {
  // Diagnostics are dropped unless -v is given. With --json they go to the error stream so they do
  // not mix into the JSON on the output stream.
  kb::device::DiagnosticSink sink = kb::device::NullDiagnostics();
  if (ctx_.verbose) {
    std::ostream* stream = ctx_.json ? ctx_.err : ctx_.out;
    sink = [stream](std::string_view text) { stream->write(text.data(), static_cast<std::streamsize>(text.size())); };
  }
  if (machine_) {
    return {machine_->Hid(), machine_->Gate(), machine_->Time(), std::move(sink)};
  }
  // Without a simulated machine the platform services are used unchanged except for their log.
  kb::device::DeviceServices real = kb::device::PlatformDeviceServices();
  real.log = std::move(sink);
  return real;
}

std::string DeviceSession::DescribeKeyboard() const {
  // Vendor and product read as any when zero or below, but interface and collection only when
  // negative, so interface 0 prints as 00.
  auto part = [](int value, int width) { return value < 0 ? std::string("any") : Hex(value, width); };
  return "vid " + (keyboard_.vendor_id > 0 ? Hex(keyboard_.vendor_id, 4) : "any") + " pid " +
         (keyboard_.product_id > 0 ? Hex(keyboard_.product_id, 4) : "any") + " interface " +
         part(keyboard_.interface_number, 2) + " collection " + part(keyboard_.collection_number, 2);
}

int DeviceSession::NotFound() {
  ctx_.Err() << "kbctl " << command_ << ": keyboard not found (" << DescribeKeyboard()
             << " from " << ctx_.folders.ConfigFile().string() << ")\n";
  return kExitFailed;
}

bool DeviceSession::OpenKeyboard() {
  if (device_->Open(keyboard_)) return true;
  // Tells a keyboard the search finds but Open refused from one that is absent. Only the absent
  // case gets NotFound's message naming the config file. Both cases return false.
  if (kb::device::FindHidInterface(Services(), keyboard_)) {
    ctx_.Err() << "kbctl " << command_ << ": the keyboard (" << DescribeKeyboard()
               << ") is present but cannot be opened\n";
  } else {
    NotFound();
  }
  return false;
}

void DeviceSession::PrintWire() {
  // Wire text appears only in simulation and never with --json; JSON results get it through
  // AddWire instead.
  if (!machine_ || ctx_.json) return;
  kb::os::sim::PrintWireHeading(ctx_.Out());
  for (const std::string& line : machine_->Wire().Lines()) kb::os::sim::PrintWireLine(ctx_.Out(), line);
}

void DeviceSession::AddWire(nlohmann::json& result) {
  if (machine_) result["wire"] = machine_->Wire().Lines();
}

void PrintKeyTables(const Context& ctx, const kb::device::KeyTables& tables) {
  auto print = [&](const char* name, const std::array<std::uint8_t, 12>& table) {
    ctx.Out() << name << ":";
    bool any = false;
    for (std::uint8_t id : table) {
      // Zero ids are skipped, so an all-zero table prints as (empty). A key with no known name
      // prints only its two-digit hex id.
      if (id == 0) continue;
      const auto& entry = kb::FindKeyUsage(kb::MakeKeyCode(kb::kPageKeyboard, id));
      ctx.Out() << " " << Hex(id, 2) << (entry.name.empty() ? "" : " (" + std::string(entry.name) + ")");
      any = true;
    }
    ctx.Out() << (any ? "\n" : " (empty)\n");
  };
  print("first table", tables.first);
  print("second table", tables.second);
}

nlohmann::json KeyTablesJson(const kb::device::KeyTables& tables) {
  auto list = [](const std::array<std::uint8_t, 12>& table) {
    nlohmann::json keys = nlohmann::json::array();
    for (std::uint8_t id : table) {
      const auto& entry = kb::FindKeyUsage(kb::MakeKeyCode(kb::kPageKeyboard, id));
      // Unlike the text form, zeros stay in the list, so each table gives twelve entries, with an
      // empty name for id 0.
      keys.push_back({{"id", id}, {"name", id == 0 ? "" : std::string(entry.name)}});
    }
    return keys;
  };
  return {{"first", list(tables.first)}, {"second", list(tables.second)}};
}

}  // namespace kbctl
