/*
 * Converts between a hidraw node's ids, interface and collection numbers and a path text in the
 * Windows interface form, and reads an interface number out of a HID physical location. Building
 * and parsing keep the same rules: lower-case hex, exactly four digits for ids and two for
 * interface and collection, "&mi_" before "&col", and collection 0 refused. Parsing a built path
 * therefore gives back the same parts.
 */
#include "platform/os/linux/hidraw_path.h"

#include <cstdio>

namespace kb::os::linux_hid {
namespace {

constexpr std::string_view kPrefix = "\\\\?\\hid#vid_";
constexpr std::string_view kClassSuffix = "#{4d1e55b2-f16f-11cf-88cb-001111000030}";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Upper-case digits are refused because the builder writes with %x, so "vid_1A2B" does not parse.
int LowerHexDigit(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads exactly `width` lower-case hex digits after `tag` at the front of
// `rest`, consuming them.
std::optional<int> TakeHex(std::string_view& rest, std::string_view tag, std::size_t width) {
  // Both the tag and all width digits must be there; rest is only consumed on success, so a
  // failure leaves it as it was.
  if (!rest.starts_with(tag) || rest.size() < tag.size() + width) return std::nullopt;
  int value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    const int digit = LowerHexDigit(rest[tag.size() + i]);
    if (digit < 0) return std::nullopt;
    value = value * 16 + digit;
  }
  rest.remove_prefix(tag.size() + width);
  return value;
}

}  // namespace

bool IsHidrawNodeName(std::string_view name) {
  constexpr std::string_view kNode = "hidraw";
  // The name must carry one to nine digits after "hidraw": "hidraw" alone and "hidraw1234567890"
  // are refused.
  if (!name.starts_with(kNode) || name.size() == kNode.size() || name.size() > kNode.size() + 9) {
    return false;
  }
  for (char c : name.substr(kNode.size())) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

std::optional<std::string> BuildHidrawPath(const HidrawPathParts& parts) {
  if (!IsHidrawNodeName(parts.node)) return std::nullopt;
  if (parts.interface_number > kMaxPathNumber || parts.interface_number < -1) return std::nullopt;
  if (parts.collection > kMaxPathNumber || parts.collection == 0 || parts.collection < -1) {
    return std::nullopt;
  }
  char ids[64];
  // Example: vendor 0x1a2b, product 0x3c4d, interface 1, collection 2 and node "hidraw3" give
  // "vid_1a2b&pid_3c4d&mi_01&col02#hidraw3" between the fixed prefix and suffix.
  std::snprintf(ids, sizeof ids, "%04x&pid_%04x", parts.vendor_id, parts.product_id);
  std::string path = std::string(kPrefix) + ids;
  if (parts.interface_number >= 0) {
    std::snprintf(ids, sizeof ids, "&mi_%02x", parts.interface_number);
    path += ids;
  }
  if (parts.collection >= 0) {
    std::snprintf(ids, sizeof ids, "&col%02x", parts.collection);
    path += ids;
  }
  return path + "#" + parts.node + std::string(kClassSuffix);
}

std::optional<HidrawPathParts> ParseHidrawPath(std::string_view path) {
  if (!path.starts_with(kPrefix)) return std::nullopt;
  std::string_view rest = path.substr(kPrefix.size() - 4);  // keep "vid_" as the first tag
  HidrawPathParts parts;
  auto vendor = TakeHex(rest, "vid_", 4);
  auto product = vendor ? TakeHex(rest, "&pid_", 4) : std::nullopt;
  if (!product) return std::nullopt;
  parts.vendor_id = static_cast<std::uint16_t>(*vendor);
  parts.product_id = static_cast<std::uint16_t>(*product);
  if (rest.starts_with("&mi_")) {
    auto number = TakeHex(rest, "&mi_", 2);
    if (!number) return std::nullopt;
    parts.interface_number = *number;
  }
  if (rest.starts_with("&col")) {
    auto number = TakeHex(rest, "&col", 2);
    if (!number || *number == 0) return std::nullopt;
    parts.collection = *number;
  }
  // Parts in the other order ("&col" before "&mi_") leave "&mi_" in front of this check, so such a
  // path fails here.
  if (!rest.starts_with('#') || !rest.ends_with(kClassSuffix)) return std::nullopt;
  rest.remove_prefix(1);
  rest.remove_suffix(kClassSuffix.size());
  if (!IsHidrawNodeName(rest)) return std::nullopt;
  parts.node = std::string(rest);
  return parts;
}

int InterfaceFromHidPhys(std::string_view phys) {
  constexpr std::string_view kInput = "/input";
  const std::size_t at = phys.rfind(kInput);
  // rfind takes the last "/input", and one to three digits must follow it up to the end:
  // "/input256" gives 256, which is above kMaxPathNumber and so gives -1, and "/input1a" gives -1.
  if (at == std::string_view::npos) return -1;
  const std::string_view digits = phys.substr(at + kInput.size());
  if (digits.empty() || digits.size() > 3) return -1;
  int value = 0;
  for (char c : digits) {
    if (!IsDigit(c)) return -1;
    value = value * 10 + (c - '0');
  }
  return value <= kMaxPathNumber ? value : -1;
}

}  // namespace kb::os::linux_hid
