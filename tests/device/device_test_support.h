#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/hid_device.h"
#include "platform/os/sim/manual_clock.h"
#include "platform/os/sim/sim_hid.h"

namespace kb::device::testing {

// Joins lines so that a failed comparison shows a line-by-line diff.
inline std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// A simulated HID system with a gate, a clock and a captured diagnostic log.
struct SimServices {
  os::sim::SimHidSystem hid;
  os::sim::SimNamedGate gate;
  os::sim::ManualClock clock;
  std::string log;

  DeviceServices Services() {
    return DeviceServices{hid, gate, clock, [this](std::string_view text) { log += text; }};
  }
};

inline os::sim::SimHidInterface Interface(std::string path, std::uint16_t vid = 0,
                                          std::uint16_t pid = 0, std::uint16_t page = 0,
                                          std::uint16_t usage = 0) {
  os::sim::SimHidInterface iface;
  iface.path = std::move(path);
  iface.attributes = os::HidAttributes{vid, pid, 0x0100};
  iface.caps = os::HidCaps{os::kHidCapsSuccess, page, usage};
  return iface;
}

}  // namespace kb::device::testing
