/*
 * Describes the virtual keyboard's HID reports and turns the program's output reports into the
 * input reports it emits. VirtualKeyboardDescriptor returns the report descriptor. InputReportFor
 * maps an output report 5 onto one of the input reports 1 to 4. EmittedReports remembers the last
 * input report of each id, so that every key or button still held can be released.
 */
#include "contracts/virtual_keyboard_reports.h"

#include <algorithm>

namespace kb::keyd {

namespace {

constexpr std::uint8_t kOutputReportId = 5;

std::size_t PayloadLength(std::uint8_t id) {
  switch (id) {
    // Gives the payload bytes after the report id, as the descriptor lays them out: report 1 is a
    // constant byte followed by 256 one-bit usages, so 1 + 32 = 33.
    case 1: return 33;
    case 2: return 4;
    case 3:
    case 4: return 2;
    default: return 0;
  }
}

bool AllZero(std::span<const std::uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

}  // namespace

std::vector<std::uint8_t> VirtualKeyboardDescriptor() {
  return {
      // Keyboard, report 1: a constant byte, then one bit per usage 0-255.
      0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x85, 0x01,
      0x75, 0x08, 0x95, 0x01, 0x81, 0x01,
      0x05, 0x07, 0x19, 0x00, 0x2A, 0xFF, 0x00, 0x15, 0x00, 0x25, 0x01,
      0x75, 0x01, 0x96, 0x00, 0x01, 0x81, 0x02,
      0xC0,
      // Mouse, report 2: buttons 1-8, then X, Y and wheel, relative.
      0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x85, 0x02, 0x09, 0x01, 0xA1, 0x00,
      0x05, 0x09, 0x19, 0x01, 0x29, 0x08, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02,
      0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x09, 0x38, 0x15, 0x81, 0x25, 0x7F, 0x75, 0x08, 0x95, 0x03,
      0x81, 0x06,
      0xC0, 0xC0,
      // Consumer control, report 3: one usage, 0 for none.
      0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x03, 0x15, 0x00, 0x26, 0xFF, 0x03, 0x19, 0x00,
      0x2A, 0xFF, 0x03, 0x75, 0x10, 0x95, 0x01, 0x81, 0x00,
      0xC0,
      // System control, report 4: one generic-desktop usage, 0 for none.
      0x05, 0x01, 0x09, 0x80, 0xA1, 0x01, 0x85, 0x04, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x19, 0x00,
      0x2A, 0xFF, 0x00, 0x75, 0x10, 0x95, 0x01, 0x81, 0x00,
      0xC0,
      // The program's control collection: output report 5, 63 bytes after the id.
      0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x05, 0x09, 0x02, 0x15, 0x00, 0x26, 0xFF, 0x00,
      0x75, 0x08, 0x95, 0x3F, 0x91, 0x02,
      0xC0,
  };
}

std::optional<std::vector<std::uint8_t>> InputReportFor(std::span<const std::uint8_t> output) {
  // The first byte must be the control report's id, and the second names the input report to emit.
  if (output.size() < 2 || output[0] != kOutputReportId) return std::nullopt;
  const std::uint8_t id = output[1];
  const std::size_t length = PayloadLength(id);
  if (length == 0) return std::nullopt;
  std::vector<std::uint8_t> input(1 + length, 0);
  input[0] = id;
  const auto payload = output.subspan(2);
  // A short payload is padded with zeros and a long one is cut: {5, 2, 1} gives {2, 1, 0, 0, 0}.
  std::copy_n(payload.begin(), std::min(payload.size(), length), input.begin() + 1);
  return input;
}

void EmittedReports::Record(const std::vector<std::uint8_t>& input_report) {
  if (input_report.empty()) return;
  // Only the latest report of each id is kept; an empty one has no id and is dropped.
  last_[input_report[0]] = input_report;
}

std::vector<std::vector<std::uint8_t>> EmittedReports::TakeReleases() {
  std::vector<std::vector<std::uint8_t>> releases;
  for (auto& [id, report] : last_) {
    if (AllZero(std::span(report).subspan(1))) continue;
    std::vector<std::uint8_t> zero(report.size(), 0);
    zero[0] = id;
    releases.push_back(zero);
    // The zero report becomes the last one recorded, so a second call releases nothing.
    report = std::move(zero);
  }
  return releases;
}

bool EmittedReports::AnythingDown() const {
  return std::any_of(last_.begin(), last_.end(),
                     [](const auto& entry) { return !AllZero(std::span(entry.second).subspan(1)); });
}

}  // namespace kb::keyd
