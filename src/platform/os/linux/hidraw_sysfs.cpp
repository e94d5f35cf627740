/*
 * Gathers what sysfs says about one hidraw node and turns it into synthetic interface paths.
 * ReadHidrawNodeFacts resolves the node's device folder and reads several things from it. Bus,
 * vendor and product come from HID_ID in uevent, the interface number and bcdDevice come from the
 * USB parents when there are any, and the raw report descriptor is read as well. InterfacePathsOf
 * parses that descriptor to give one path per top-level collection, and InterfaceEntriesOf
 * flattens the paths of many nodes into entries, in node order.
 */
#include "platform/os/linux/hidraw_sysfs.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/os/hid_descriptor.h"
#include "platform/os/linux/hidraw_path.h"

namespace kb::os::linux_hid {
namespace {

namespace fs = std::filesystem;

// sysfs attribute files are small; anything longer than this is not one.
constexpr std::size_t kMaxAttributeSize = 4096;

std::optional<std::string> ReadSmallFile(const fs::path& file, std::size_t limit) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  // One byte past limit is read, so an oversized file comes back longer than limit instead of cut
  // to a plausible size; a 4097-byte descriptor then fails ParseHidReportDescriptor.
  std::string text(limit + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // Only bad() counts as failure: a file shorter than the buffer sets eof and fail, which is the
  // normal case here.
  if (in.bad()) return std::nullopt;
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

std::optional<unsigned long> ParseNumber(std::string_view text, int base) {
  unsigned long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // from_chars takes no leading space or "0x", which is why attribute text is trimmed first; "
  // 2\n" from a "%2d" count becomes "2".
  if (error != std::errc() || end == text.data()) return std::nullopt;
  return value;
}

std::optional<unsigned long> ParseHex(std::string_view text) { return ParseNumber(text, 16); }

// USB attributes are written hex ("%02x") except counts ("%2d").
std::optional<unsigned long> ReadAttribute(const fs::path& file, int base) {
  auto text = ReadSmallFile(file, kMaxAttributeSize);
  if (!text) return std::nullopt;
  return ParseNumber(Trimmed(*text), base);
}

// "HID_ID=0003:0000258A:00000049": bus, vendor and product.
bool ParseHidId(std::string_view value, HidrawNodeFacts& facts) {
  const std::size_t first = value.find(':');
  // Example: "0003:0000258A:00000049" gives bus 3, vendor 0x258A and product 0x49; a value with
  // fewer than two colons is not used.
  const std::size_t second = first == std::string_view::npos ? first : value.find(':', first + 1);
  if (second == std::string_view::npos) return false;
  auto bus = ParseHex(value.substr(0, first));
  auto vendor = ParseHex(value.substr(first + 1, second - first - 1));
  auto product = ParseHex(value.substr(second + 1));
  if (!bus || !vendor || !product) return false;
  facts.bus = static_cast<std::uint16_t>(*bus);
  facts.vendor_id = static_cast<std::uint16_t>(*vendor);
  facts.product_id = static_cast<std::uint16_t>(*product);
  return true;
}

}  // namespace

std::optional<HidrawNodeFacts> ReadHidrawNodeFacts(const fs::path& sysfs_root,
                                                   std::string_view node) {
  // The name check keeps node from adding path parts such as ".." to the sysfs lookup.
  if (!IsHidrawNodeName(node)) return std::nullopt;
  std::error_code error;
  // canonical resolves the device symlink, so the parent_path steps below walk the real device
  // tree.
  const fs::path hid_device =
      fs::canonical(sysfs_root / "class" / "hidraw" / std::string(node) / "device", error);
  if (error) return std::nullopt;
  auto uevent = ReadSmallFile(hid_device / "uevent", kMaxAttributeSize);
  if (!uevent) return std::nullopt;

  HidrawNodeFacts facts;
  facts.node = std::string(node);
  bool have_id = false;
  std::string_view lines(*uevent);
  while (!lines.empty()) {
    // A last line without a newline still ends at the end of the text.
    const std::size_t end = std::min(lines.find('\n'), lines.size());
    const std::string_view line = lines.substr(0, end);
    lines.remove_prefix(std::min(end + 1, lines.size()));
    if (line.starts_with("HID_ID=")) have_id = ParseHidId(line.substr(7), facts);
    if (line.starts_with("HID_PHYS=")) facts.phys = std::string(line.substr(9));
  }
  // Without a usable HID_ID the node is not reported; HID_PHYS may be missing and stays at its
  // default.
  if (!have_id) return std::nullopt;

  // A HID device on USB sits below its USB interface, which sits below the
  // USB device. Windows names the interface only for composite devices.
  const fs::path usb_interface = hid_device.parent_path();
  if (auto number = ReadAttribute(usb_interface / "bInterfaceNumber", 16)) {
    const fs::path usb_device = usb_interface.parent_path();
    // A single-interface USB device leaves interface_number at its default; a larger number is
    // clamped to 0xFF so BuildHidrawPath accepts it.
    if (auto count = ReadAttribute(usb_device / "bNumInterfaces", 10); count && *count > 1) {
      facts.interface_number = static_cast<int>(std::min<unsigned long>(*number, kMaxPathNumber));
    }
    if (auto version = ReadAttribute(usb_device / "bcdDevice", 16)) {
      facts.version = static_cast<std::uint16_t>(*version);
    }
  } else {
    // With no USB interface folder above, as for uhid devices, the number comes from HID_PHYS.
    facts.interface_number = InterfaceFromHidPhys(facts.phys);
  }

  if (auto bytes = ReadSmallFile(hid_device / "report_descriptor", kMaxHidDescriptorSize)) {
    facts.descriptor.emplace(bytes->begin(), bytes->end());
  }
  return facts;
}

std::vector<std::string> InterfacePathsOf(const HidrawNodeFacts& facts) {
  HidrawPathParts parts{facts.vendor_id, facts.product_id, facts.interface_number, -1, facts.node};
  std::size_t collections = 1;
  if (facts.descriptor) {
    if (auto summary = ParseHidReportDescriptor(*facts.descriptor)) {
      // A missing or malformed descriptor, or one with no collections, counts as one collection.
      collections = std::max<std::size_t>(summary->collections.size(), 1);
    }
  }
  std::vector<std::string> paths;
  // A node with one collection gets no "&col" part; a node with three gets "&col01" to "&col03".
  if (collections == 1) {
    if (auto path = BuildHidrawPath(parts)) paths.push_back(std::move(*path));
    return paths;
  }
  // Collections past the 255th get no path, since their number must fit two hex digits.
  const std::size_t named = std::min<std::size_t>(collections, kMaxPathNumber);
  for (std::size_t i = 1; i <= named; ++i) {
    parts.collection = static_cast<int>(i);
    if (auto path = BuildHidrawPath(parts)) paths.push_back(std::move(*path));
  }
  return paths;
}

std::vector<HidInterfaceEntry> InterfaceEntriesOf(const std::vector<HidrawNodeFacts>& nodes) {
  // The flag Windows sets on an interface that is present and enabled.
  constexpr std::uint32_t kActive = 1;
  std::vector<HidInterfaceEntry> entries;
  for (const HidrawNodeFacts& facts : nodes) {
    for (std::string& path : InterfacePathsOf(facts)) {
      entries.push_back({std::move(path), kHidInterfaceClass, kActive, true});
    }
  }
  return entries;
}

}  // namespace kb::os::linux_hid
