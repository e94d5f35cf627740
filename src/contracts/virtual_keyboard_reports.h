#pragma once
// The virtual keyboard's HID side, apart from uhid: its report descriptor and
// the decoding of the program's 64-byte output report 5 into the input
// report it carries. Pure.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace kb::keyd {

inline constexpr std::uint16_t kVirtualVendor = 0xDEED;
inline constexpr std::uint16_t kVirtualProduct = 0xFEED;

// Keyboard (report 1: a constant byte, then a bitmap of usages 0-255), mouse
// (2: buttons 1-8, X, Y, wheel), consumer control (3: one 16-bit usage),
// system control (4: one 16-bit generic-desktop usage), and the vendor
// collection 0xFF00/0x01 with its 64-byte output report 5 (id included).
std::vector<std::uint8_t> VirtualKeyboardDescriptor();

// The input report (id first) that an output report asks the device to
// emit: [5, id, payload...] gives [id, payload] with the payload's length
// for that id (33, 4, 2, 2; missing bytes are zero). Nullopt for another
// report id, an emitted id outside 1-4, or fewer than two bytes.
std::optional<std::vector<std::uint8_t>> InputReportFor(std::span<const std::uint8_t> output);

// What the device last emitted per report id, to release it all when the
// program or the service goes.
class EmittedReports {
 public:
  void Record(const std::vector<std::uint8_t>& input_report);
  // All-zero reports for every id whose last report held something down,
  // in id order; afterwards nothing is held.
  std::vector<std::vector<std::uint8_t>> TakeReleases();
  bool AnythingDown() const;

 private:
  std::map<std::uint8_t, std::vector<std::uint8_t>> last_;
};

}  // namespace kb::keyd
