#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kb::os {

// The largest report descriptor a HID device may have (the kernel refuses
// bigger ones); longer input is refused as malformed.
inline constexpr std::size_t kMaxHidDescriptorSize = 4096;

// What one report kind (input, output or feature) of a top-level collection
// looks like.
struct HidReportKindInfo {
  // The longest report of this kind in bytes, counting the report id byte
  // as the HID class driver's capabilities do (one byte even when the
  // device uses no report ids); 0 when the collection has no such report.
  std::size_t byte_length = 0;
  // The report ids of this kind, ascending; {0} when the device uses no ids.
  std::vector<std::uint8_t> report_ids;
  friend bool operator==(const HidReportKindInfo&, const HidReportKindInfo&) = default;
};

// One top-level collection of a report descriptor.
struct HidTopCollection {
  std::uint16_t usage_page = 0;
  std::uint16_t usage = 0;
  HidReportKindInfo input;
  HidReportKindInfo output;
  HidReportKindInfo feature;
  friend bool operator==(const HidTopCollection&, const HidTopCollection&) = default;
};

struct HidDescriptorSummary {
  // Top-level collections in descriptor order; nested ones are part of
  // their top-level collection, not counted on their own.
  std::vector<HidTopCollection> collections;
  bool uses_report_ids = false;
};

// Reads the top-level collections of a HID report descriptor. Nullopt when
// the descriptor is malformed: an item running past the end, an End
// Collection without a Collection, a collection left open, a Pop without a
// Push, a report id of 0, or sizes and counts beyond what the kernel's own
// parser accepts. Reads only inside `descriptor`; linear in its size.
std::optional<HidDescriptorSummary> ParseHidReportDescriptor(
    std::span<const std::uint8_t> descriptor);

}  // namespace kb::os
