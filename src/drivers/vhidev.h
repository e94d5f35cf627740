#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>

#include "platform/os/hid.h"

namespace kb {

// Writes one report for the virtual device to emit.
class IVHidevProxy {
 public:
  virtual ~IVHidevProxy() = default;
  virtual bool WriteReport(const std::uint8_t* payload, std::size_t length, std::uint8_t report_id) = 0;
};

// One emitted report's state: its id and its bytes.
template <std::size_t N>
struct VirtualReport {
  std::uint8_t id = 0;
  std::array<std::uint8_t, N> buffer{};
};

inline constexpr std::size_t kVirtualOutputSize = 64;
inline constexpr std::uint8_t kVirtualOutputReportId = 5;
inline constexpr std::size_t kKeyboardReportSize = 33;
inline constexpr std::size_t kMouseReportSize = 4;
inline constexpr std::size_t kValueReportSize = 2;

// The 64-byte output report that makes the virtual device emit `payload`
// as report `report_id`.
std::array<std::uint8_t, kVirtualOutputSize> MakeVirtualOutput(const std::uint8_t* payload,
                                                               std::size_t length,
                                                               std::uint8_t report_id);

// The virtual keyboard, mouse, consumer and system-control output. Each
// slot's change and the write that carries it happen under one lock, so a
// report never carries half of another thread's change.
class VHidev final : public IVHidevProxy {
 public:
  VHidev();

  bool WriteReport(const std::uint8_t* payload, std::size_t length, std::uint8_t report_id) override;
  // Updates the slot for the usage and writes it: the write's success, or 0
  // when the usage changes nothing that is written.
  int SendKey(std::uint16_t page, std::uint16_t usage, bool pressed);
  // Clears every slot and writes all four reports.
  void ReleaseAll();

  void SetHandle(std::unique_ptr<os::HidHandle> handle);
  void CloseHandle();
  bool HasHandle() const;
  // Where a new handle comes from when a write fails: a driver or service
  // that restarts makes the virtual device anew, and the old handle stays
  // dead. Tried once per failed write, so a device that is back types the
  // very key that found it gone.
  void SetReopen(std::function<std::unique_ptr<os::HidHandle>()> reopen);
  // Called with each output report the device took, under the write lock
  // (so in the order the device got them); for showing what was typed.
  void SetObserver(std::function<void(std::span<const std::uint8_t>)> observer);
  // How often an open device was lost (a write on it failed): playback
  // under way when it happens ends, since what it pressed may be gone.
  std::uint64_t Losses() const { return losses_.load(); }

 private:
  bool WriteLocked(const std::uint8_t* payload, std::size_t length, std::uint8_t report_id);
  template <std::size_t N>
  bool WriteSlotLocked(const VirtualReport<N>& slot) {
    return WriteLocked(slot.buffer.data(), N, slot.id);
  }
  int SendKeyboardLocked(std::uint16_t usage, bool pressed);
  int SendGenericDesktopLocked(std::uint16_t usage, bool pressed);
  static void SetValue(VirtualReport<kValueReportSize>& slot, std::uint16_t value);

  mutable std::mutex lock_;
  std::unique_ptr<os::HidHandle> handle_;
  std::atomic<std::uint64_t> losses_{0};
  std::function<std::unique_ptr<os::HidHandle>()> reopen_;
  std::function<void(std::span<const std::uint8_t>)> observer_;
  VirtualReport<kKeyboardReportSize> keyboard_;
  VirtualReport<kMouseReportSize> mouse_;
  VirtualReport<kValueReportSize> consumer_;
  VirtualReport<kValueReportSize> system_;
};

// The process-wide virtual keyboard, created on first use, without a handle
// until the driver set-up opens one.
VHidev& GetVHidev();
// Sends one key through the process-wide virtual keyboard.
int SendKey(std::uint16_t page, std::uint16_t usage, bool pressed);

}  // namespace kb
