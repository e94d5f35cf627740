/*
 * Reads vendor, product, interface and collection ids out of a HID interface path and tests them
 * against a search filter. ParseHidDevicePath tries each occurrence of the prefix in turn. ParseAt
 * reads the parts in order through ReadPart, which moves the shared position forward only on
 * success.
 */
#include "device/hid_path.h"

namespace kb::device {
namespace {

bool IsGroupChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads `tag` followed by `width` group characters at `pos`; on success
// advances `pos` past them and returns the hex value of the leading digits.
std::optional<int> ReadPart(std::string_view path, std::size_t& pos, std::string_view tag,
                            std::size_t width) {
  // Bounds are checked before any substr, so a group that would run past the end fails instead of
  // being read short.
  if (pos > path.size() || path.size() - pos < tag.size() + width) return std::nullopt;
  if (path.substr(pos, tag.size()) != tag) return std::nullopt;
  const std::string_view group = path.substr(pos + tag.size(), width);
  for (char c : group) {
    if (!IsGroupChar(c)) return std::nullopt;
  }
  // The whole group must be letters or digits, but its value stops at the first non-hex character;
  // e.g. "12g4" reads as 0x12, which is 18.
  int value = 0;
  for (char c : group) {
    const int digit = HexDigit(c);
    if (digit < 0) break;
    value = value * 16 + digit;
  }
  pos += tag.size() + width;
  return value;
}

std::optional<ParsedHidPath> ParseAt(std::string_view path, std::size_t pos) {
  ParsedHidPath parsed;
  auto vid = ReadPart(path, pos, "hid#vid_", 4);
  if (!vid) return std::nullopt;
  auto pid = ReadPart(path, pos, "&pid_", 4);
  if (!pid) return std::nullopt;
  parsed.vendor_id = *vid;
  parsed.product_id = *pid;
  // mi and col are optional; a missing mi leaves pos where it was, so col is looked for right
  // after the pid group.
  if (auto mi = ReadPart(path, pos, "&mi_", 2)) parsed.interface_number = *mi;
  if (auto col = ReadPart(path, pos, "&col", 2)) parsed.collection_number = *col;
  return parsed;
}

}  // namespace

std::optional<ParsedHidPath> ParseHidDevicePath(std::string_view path) {
  constexpr std::string_view kPrefix = "hid#vid_";
  for (std::size_t at = path.find(kPrefix); at != std::string_view::npos;
       at = path.find(kPrefix, at + 1)) {
    if (auto parsed = ParseAt(path, at)) return parsed;
  }
  return std::nullopt;
}

bool MatchesHidFilter(const ParsedHidPath& parsed, const HidInterfaceFilter& filter) {
  // Each filter field outside its match-anything range must equal the parsed value; e.g.
  // interface_number 0 rejects a path without "&mi_", which parses as -1.
  if (filter.vendor_id > 0 && filter.vendor_id != parsed.vendor_id) return false;
  if (filter.product_id > 0 && filter.product_id != parsed.product_id) return false;
  if (filter.interface_number >= 0 && filter.interface_number != parsed.interface_number) {
    return false;
  }
  if (filter.collection_number >= 0 && filter.collection_number != parsed.collection_number) {
    return false;
  }
  return true;
}

}  // namespace kb::device
