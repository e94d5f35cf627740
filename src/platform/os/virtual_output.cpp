/*
 * Decodes output reports against the state the decoder keeps. Apply checks a report and dispatches
 * on its inner report id; each handler compares new state with stored state and appends only the
 * differences. ReleaseAll feeds empty reports through Apply.
 */
#include "platform/os/virtual_output.h"

namespace kb::os {

bool VirtualOutputDecoder::Apply(std::span<const std::uint8_t> report, std::vector<VirtualChange>& changes) {
  // Any early false leaves every field unchanged; an inner id of 0 or 5 is refused.
  if (report.size() != kReportSize || report[0] != kOutputReportId || report[1] < 1 || report[1] > 4) return false;
  const std::uint8_t* payload = report.data() + 2;
  // Little-endian from payload bytes 0 and 1: 0x34 then 0x12 gives 0x1234. Only consumer and
  // system reports use it.
  const auto value = static_cast<std::uint16_t>(payload[0] | (payload[1] << 8));
  switch (report[1]) {
    case 1: ApplyKeyboard(payload, changes); break;
    case 2: ApplyMouse(payload, changes); break;
    case 3: ApplyValue(VirtualChange::Kind::kConsumer, consumer_, value, changes); break;
    default: ApplyValue(VirtualChange::Kind::kSystem, system_, value, changes); break;
  }
  return true;
}

void VirtualOutputDecoder::ApplyKeyboard(const std::uint8_t* payload, std::vector<VirtualChange>& changes) {
  // Byte 0 of the keyboard payload is always 0; the bitmap follows.
  for (unsigned usage = 0; usage < 256; ++usage) {
    // Usage u sits in payload byte 1 + u/8, bit u%8: usage 41 is bit 1 of payload byte 6.
    const bool down = (payload[1 + (usage >> 3)] >> (usage & 7)) & 1;
    // Unchanged keys are skipped, so sending the same report twice yields no changes the second
    // time.
    if (down == keys_.test(usage)) continue;
    keys_.set(usage, down);
    changes.push_back({VirtualChange::Kind::kKey, static_cast<std::uint16_t>(usage), down});
  }
}

void VirtualOutputDecoder::ApplyMouse(const std::uint8_t* payload, std::vector<VirtualChange>& changes) {
  for (unsigned button = 0; button < 8; ++button) {
    const bool down = (payload[0] >> button) & 1;
    if (down != (((buttons_ >> button) & 1) != 0)) {
      changes.push_back({VirtualChange::Kind::kMouseButton, static_cast<std::uint16_t>(button), down});
    }
  }
  buttons_ = payload[0];
  // Axes are stored but emit no change.
  axes_ = {payload[1], payload[2], payload[3]};
}

void VirtualOutputDecoder::ApplyValue(VirtualChange::Kind kind, std::uint16_t& slot, std::uint16_t value,
                                      std::vector<VirtualChange>& changes) {
  // Example: slot 0xE9 and value 0xEA emit E9 released, then EA pressed; value 0 emits only the
  // release.
  if (value == slot) return;
  if (slot != 0) changes.push_back({kind, slot, false});
  slot = value;
  if (value != 0) changes.push_back({kind, value, true});
}

std::vector<VirtualChange> VirtualOutputDecoder::ReleaseAll() {
  std::vector<VirtualChange> changes;
  // Zeroed, so the keyboard bitmap and mouse buttons read as released.
  std::array<std::uint8_t, kReportSize> report{};
  report[0] = kOutputReportId;
  for (std::uint8_t id = 1; id <= 4; ++id) {
    report[1] = id;
    if (id == 2) {
      // The axis bytes are kept: they hold no movement.
      report[3] = axes_[0];
      report[4] = axes_[1];
      report[5] = axes_[2];
    } else {
      // Needed because the array is reused: after id 2, byte 3 would still hold the X axis and
      // become the high byte of the consumer or system value.
      report[3] = report[4] = report[5] = 0;
    }
    // Always accepted, since the report is well formed; changes come in keyboard, mouse, consumer,
    // system order.
    Apply(report, changes);
  }
  return changes;
}

}  // namespace kb::os
