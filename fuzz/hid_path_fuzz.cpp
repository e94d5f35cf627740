// Fuzzes the HID interface path parser: it must never read outside its
// input, must agree with a regular-expression reading of the same rule, and
// must give identifiers in their ranges.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>

#include "device/hid_path.h"

namespace {

int LeadingHex(const std::string& group) {
  int value = 0;
  for (char c : group) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) break;
    value = value * 16 + digit;
  }
  return value;
}

std::optional<kb::device::ParsedHidPath> Reference(const std::string& text) {
  static const std::regex kRule(
      "hid#vid_([0-9A-Za-z]{4})&pid_([0-9A-Za-z]{4})(?:&mi_([0-9A-Za-z]{2}))?(?:&col([0-9A-Za-z]{2}))?");
  std::smatch match;
  if (!std::regex_search(text, match, kRule)) return std::nullopt;
  kb::device::ParsedHidPath parsed;
  parsed.vendor_id = LeadingHex(match[1]);
  parsed.product_id = LeadingHex(match[2]);
  parsed.interface_number = match[3].matched ? LeadingHex(match[3]) : -1;
  parsed.collection_number = match[4].matched ? LeadingHex(match[4]) : -1;
  return parsed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exact-size copy, so that any read past the end is caught.
  auto copy = std::make_unique<char[]>(size);
  for (std::size_t i = 0; i < size; ++i) copy[i] = static_cast<char>(data[i]);
  const std::string_view path(copy.get(), size);
  const auto parsed = kb::device::ParseHidDevicePath(path);
  if (parsed) {
    if (parsed->vendor_id < 0 || parsed->vendor_id > 0xFFFF) std::abort();
    if (parsed->product_id < 0 || parsed->product_id > 0xFFFF) std::abort();
    if (parsed->interface_number < -1 || parsed->interface_number > 0xFF) std::abort();
    if (parsed->collection_number < -1 || parsed->collection_number > 0xFF) std::abort();
  }
  if (size <= 512 && Reference(std::string(path)) != parsed) std::abort();
  return 0;
}
