#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/hid.h"

namespace kb::os::linux_hid {

// What sysfs tells about the HID device behind one hidraw node. Everything
// here is readable without access to the node itself, so the enumeration
// lists interfaces that the user may not open (and can then say so).
struct HidrawNodeFacts {
  std::string node;  // "hidraw3"
  std::uint16_t bus = 0;
  std::uint16_t vendor_id = 0;
  std::uint16_t product_id = 0;
  std::uint16_t version = 0;  // the USB device's release number; 0 elsewhere
  // The interface number as Windows would show it: a composite USB
  // device's interface number, or for a device without a USB parent the
  // "/inputN" suffix of its physical location; -1 otherwise.
  int interface_number = -1;
  std::string phys;
  // Nullopt when the descriptor cannot be read.
  std::optional<std::vector<std::uint8_t>> descriptor;
};

// Reads the facts of /sys/class/hidraw/<node> below `sysfs_root` (normally
// "/sys"). Nullopt when the node is gone or its HID device is not described.
std::optional<HidrawNodeFacts> ReadHidrawNodeFacts(const std::filesystem::path& sysfs_root,
                                                   std::string_view node);

// The interface paths of one node: one per top-level collection, numbered
// in descriptor order, with "&colXX" only when the node has more than one
// (as Windows does); a single path without "&colXX" when its descriptor
// cannot be read or parsed. Collections beyond 0xFF cannot be named and are
// left out.
std::vector<std::string> InterfacePathsOf(const HidrawNodeFacts& facts);

// The entries of the keyboard search for the given nodes, in their order.
std::vector<HidInterfaceEntry> InterfaceEntriesOf(const std::vector<HidrawNodeFacts>& nodes);

}  // namespace kb::os::linux_hid
