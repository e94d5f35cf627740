// Fuzzes the HID report descriptor parser: whatever the bytes, it must stay
// inside them, and what it accepts must describe reports a device could
// have.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "platform/os/hid_descriptor.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckKind(const kb::os::HidReportKindInfo& kind, bool uses_report_ids) {
  // Reports of at most 16 KiB, id byte included; lengths only for kinds
  // that have reports.
  Check(kind.byte_length <= 16384);
  Check(kind.report_ids.empty() == (kind.byte_length == 0));
  for (std::size_t i = 1; i < kind.report_ids.size(); ++i) {
    Check(kind.report_ids[i - 1] < kind.report_ids[i]);
  }
  if (!uses_report_ids) Check(kind.report_ids.empty() || kind.report_ids == std::vector<std::uint8_t>{0});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exact-size copy, so that any read past the end is caught.
  auto copy = std::make_unique<std::uint8_t[]>(size);
  for (std::size_t i = 0; i < size; ++i) copy[i] = data[i];
  const std::span<const std::uint8_t> descriptor(copy.get(), size);
  const auto summary = kb::os::ParseHidReportDescriptor(descriptor);
  if (!summary) return 0;
  Check(size <= kb::os::kMaxHidDescriptorSize);
  // Every collection takes at least its Collection and End Collection items.
  Check(summary->collections.size() * 2 <= size);
  for (const auto& collection : summary->collections) {
    CheckKind(collection.input, summary->uses_report_ids);
    CheckKind(collection.output, summary->uses_report_ids);
    CheckKind(collection.feature, summary->uses_report_ids);
  }
  // The same bytes give the same answer.
  Check(kb::os::ParseHidReportDescriptor(descriptor)->collections == summary->collections);
  return 0;
}
