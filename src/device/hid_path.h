#pragma once
#include <optional>
#include <string_view>

namespace kb::device {

// Identifiers read out of a HID interface path; -1 for an absent
// interface or collection part.
struct ParsedHidPath {
  int vendor_id = 0;
  int product_id = 0;
  int interface_number = -1;
  int collection_number = -1;
  friend bool operator==(const ParsedHidPath&, const ParsedHidPath&) = default;
};

// Finds "hid#vid_XXXX&pid_XXXX[&mi_XX][&colXX]" anywhere in the path
// (case-sensitive). Each group is read as hex up to its first non-hex
// character. Reads only inside `path`, whatever its length or content.
std::optional<ParsedHidPath> ParseHidDevicePath(std::string_view path);

// The requested identifiers of the keyboard search. Vendor and product ids
// of 0 or less match anything; interface and collection numbers below 0
// match anything (so 0 requires a path carrying "&mi_00" / "&col00").
struct HidInterfaceFilter {
  int vendor_id = 0;
  int product_id = 0;
  int interface_number = -1;
  int collection_number = -1;
};

bool MatchesHidFilter(const ParsedHidPath& parsed, const HidInterfaceFilter& filter);

}  // namespace kb::device
