#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kb::os::linux_hid {

// What a synthetic interface path names: one top-level collection of one
// hidraw node, dressed in the Windows interface form
//   \\?\hid#vid_1a2b&pid_3c4d&mi_01&col02#hidraw3#{4d1e55b2-f16f-11cf-88cb-001111000030}
// so that the portable path parser and selection rule serve Linux too.
struct HidrawPathParts {
  std::uint16_t vendor_id = 0;
  std::uint16_t product_id = 0;
  int interface_number = -1;  // -1: unknown, no "&mi_" part
  int collection = -1;        // 1-based; -1: the node's only collection, no "&col" part
  std::string node;           // "hidraw3": the node's name in /dev and sysfs
  friend bool operator==(const HidrawPathParts&, const HidrawPathParts&) = default;
};

// Interface numbers and collection numbers fit two hex digits.
inline constexpr int kMaxPathNumber = 0xFF;

// Nullopt when a part cannot be written: a node name that is not
// "hidraw<digits>", an interface or collection number beyond 0xFF.
std::optional<std::string> BuildHidrawPath(const HidrawPathParts& parts);

// The exact inverse of BuildHidrawPath; nullopt for any other text, so a
// path that this layer did not write never reaches a device node.
std::optional<HidrawPathParts> ParseHidrawPath(std::string_view path);

// The interface number that a HID device's physical location ends in
// ("usb-0000:00:14.0-1/input1" gives 1); -1 when it names none. Devices
// created from user space (uhid) have no USB parent, so this is the only
// place their interface shows.
int InterfaceFromHidPhys(std::string_view phys);

// True for "hidraw<digits>".
bool IsHidrawNodeName(std::string_view name);

}  // namespace kb::os::linux_hid
