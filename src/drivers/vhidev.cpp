/*
 * Builds the virtual device's output reports and keeps the state of four emitted reports:
 * keyboard, mouse, consumer and system control. SendKey picks a slot by usage page, changes its
 * bytes and writes the whole slot, all under one lock. WriteLocked wraps the bytes with
 * MakeVirtualOutput, counts a failed write on an open handle as a loss, tries the reopen function
 * once and passes each taken report to the observer. One process-wide instance is reached through
 * GetVHidev and the free SendKey.
 */
#include "drivers/vhidev.h"

#include <algorithm>

#include "contracts/key_code.h"

namespace kb {

namespace {
constexpr std::uint8_t kKeyboardId = 1, kMouseId = 2, kConsumerId = 3, kSystemId = 4;
constexpr std::uint16_t kPageButton = 0x05;
constexpr std::uint16_t kFirstSystemUsage = 0x80;
}  // namespace

std::array<std::uint8_t, kVirtualOutputSize> MakeVirtualOutput(const std::uint8_t* payload,
                                                               std::size_t length,
                                                               std::uint8_t report_id) {
  std::array<std::uint8_t, kVirtualOutputSize> out{};
  out[0] = kVirtualOutputReportId;
  std::size_t at = 1;
  // A report id of 0 is left out, so the payload starts right after the output report's own id.
  if (report_id != 0) out[at++] = report_id;
  // A longer payload is cut to fit: with a report id, at is 2 and at most 62 bytes are copied.
  const std::size_t n = std::min(length, kVirtualOutputSize - at);
  // A null payload leaves the bytes after the ids zero.
  if (payload != nullptr) std::copy(payload, payload + n, out.begin() + static_cast<std::ptrdiff_t>(at));
  return out;
}

VHidev::VHidev() {
  keyboard_ = {kKeyboardId, {}};
  mouse_ = {kMouseId, {}};
  consumer_ = {kConsumerId, {}};
  system_ = {kSystemId, {}};
}

bool VHidev::WriteReport(const std::uint8_t* payload, std::size_t length, std::uint8_t report_id) {
  std::lock_guard lock(lock_);
  return WriteLocked(payload, length, report_id);
}

bool VHidev::WriteLocked(const std::uint8_t* payload, std::size_t length, std::uint8_t report_id) {
  const auto out = MakeVirtualOutput(payload, length, report_id);
  bool written = false;
  if (handle_ != nullptr) {
    written = handle_->WriteOutput(out);
    // Only a failure on an open handle counts as a loss; having no handle does not.
    if (!written) ++losses_;
  }
  // Also runs when there was no handle at all, so a missing device is looked for on each write.
  if (!written && reopen_) {
    // Replaces the handle even when the reopen gives none, so a dead handle is dropped.
    handle_ = reopen_();
    written = handle_ != nullptr && handle_->WriteOutput(out);
  }
  if (written && observer_) observer_(out);
  return written;
}

int VHidev::SendKey(std::uint16_t page, std::uint16_t usage, bool pressed) {
  std::lock_guard lock(lock_);
  switch (page) {
    case kPageKeyboard:
      return SendKeyboardLocked(usage, pressed);
    case kPageButton:
      // Buttons 0 to 7 are the bits of byte 0; a higher button changes nothing, yet the report is
      // still written.
      if (usage < 8) {
        const auto bit = static_cast<std::uint8_t>(1u << usage);
        mouse_.buffer[0] = static_cast<std::uint8_t>(pressed ? (mouse_.buffer[0] | bit) : (mouse_.buffer[0] & ~bit));
      }
      return WriteSlotLocked(mouse_) ? 1 : 0;
    case kPageGenericDesktop:
      return SendGenericDesktopLocked(usage, pressed);
    case kPageConsumer:
      // The slot holds one usage; any consumer release writes 0 and so clears whichever usage is
      // held.
      SetValue(consumer_, pressed ? usage : 0);
      return WriteSlotLocked(consumer_) ? 1 : 0;
    default:
      return 0;
  }
}

int VHidev::SendKeyboardLocked(std::uint16_t usage, bool pressed) {
  // Only the low byte counts: usage 0x04 sets bit 4 of byte 1, and 0xE1 gives byte 1 + 28 = 29,
  // bit 1. Usage 0xFF reaches byte 32, the last of the 33, and byte 0 is never touched here.
  const unsigned u = usage & 0xFF;
  std::uint8_t& byte = keyboard_.buffer[1 + (u >> 3)];
  const auto bit = static_cast<std::uint8_t>(1u << (u & 7));
  byte = static_cast<std::uint8_t>(pressed ? (byte | bit) : (byte & ~bit));
  return WriteSlotLocked(keyboard_) ? 1 : 0;
}

int VHidev::SendGenericDesktopLocked(std::uint16_t usage, bool pressed) {
  // Usages from 0x80 go to the system slot as a two-byte value, like consumer usages.
  if (usage >= kFirstSystemUsage) {
    SetValue(system_, pressed ? usage : 0);
    return WriteSlotLocked(system_) ? 1 : 0;
  }
  // The pointer axes keep their own usage's low byte; no amount travels
  // with a key event.
  std::size_t axis = 0;
  if (usage == 0x30) axis = 1;
  if (usage == 0x31) axis = 2;
  if (usage == 0x38) axis = 3;
  // Any other usage below 0x80 returns 0 without writing.
  if (axis == 0) return 0;
  mouse_.buffer[axis] = static_cast<std::uint8_t>(usage & 0xFF);
  return WriteSlotLocked(mouse_) ? 1 : 0;
}

void VHidev::SetValue(VirtualReport<kValueReportSize>& slot, std::uint16_t value) {
  // Low byte first: 0x1234 gives bytes 0x34, 0x12.
  slot.buffer[0] = static_cast<std::uint8_t>(value & 0xFF);
  slot.buffer[1] = static_cast<std::uint8_t>(value >> 8);
}

void VHidev::ReleaseAll() {
  std::lock_guard lock(lock_);
  keyboard_.buffer.fill(0);
  mouse_.buffer.fill(0);
  consumer_.buffer.fill(0);
  system_.buffer.fill(0);
  // Each slot is written even after an earlier write failed; a failed write may reopen the handle
  // before the next.
  WriteSlotLocked(keyboard_);
  WriteSlotLocked(mouse_);
  WriteSlotLocked(consumer_);
  WriteSlotLocked(system_);
}

void VHidev::SetHandle(std::unique_ptr<os::HidHandle> handle) {
  std::lock_guard lock(lock_);
  handle_ = std::move(handle);
}

// Only the handle goes; the reopen function stays and may open a new one on the next write.
void VHidev::CloseHandle() { SetHandle(nullptr); }

void VHidev::SetReopen(std::function<std::unique_ptr<os::HidHandle>()> reopen) {
  std::lock_guard lock(lock_);
  reopen_ = std::move(reopen);
}

void VHidev::SetObserver(std::function<void(std::span<const std::uint8_t>)> observer) {
  std::lock_guard lock(lock_);
  observer_ = std::move(observer);
}

bool VHidev::HasHandle() const {
  std::lock_guard lock(lock_);
  return handle_ != nullptr;
}

VHidev& GetVHidev() {
  // Never destroyed: the key event and playback threads may still type
  // while the process exits.
  static VHidev* const instance = new VHidev;
  return *instance;
}

int SendKey(std::uint16_t page, std::uint16_t usage, bool pressed) {
  return GetVHidev().SendKey(page, usage, pressed);
}

}  // namespace kb
