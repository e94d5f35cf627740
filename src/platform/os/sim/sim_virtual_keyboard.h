#pragma once
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/os/clock.h"
#include "platform/os/sim/sim_hid.h"
#include "platform/os/virtual_output.h"

namespace kb::os::sim {

inline constexpr std::uint16_t kVirtualVendorId = 0xDEED;
inline constexpr std::uint16_t kVirtualProductId = 0xFEED;

// What the virtual device emitted to the operating system, one change each.
struct VirtualEvent {
  using Kind = VirtualChange::Kind;
  Clock::TimePoint time;
  Kind kind = Kind::kKey;
  std::uint16_t usage = 0;  // key usage, button number, consumer or system usage
  bool pressed = false;
};

// The companion virtual HID device, simulated: its control collection takes
// 64-byte output reports 5, each carrying a keyboard (1), mouse (2),
// consumer (3) or system-control (4) report, and the device emits that
// report. It keeps what is down and a time-stamped log of every change.
// Thread-safe.
class SimVirtualKeyboard final : public SimHidDevice {
 public:
  static constexpr std::size_t kReportSize = 64;
  using Report = std::array<std::uint8_t, kReportSize>;

  explicit SimVirtualKeyboard(Clock& clock = SystemClock()) : clock_(clock) {}

  // Plugs the device's keyboard collection and control collection.
  static void PlugInto(SimHidSystem& system, std::shared_ptr<SimVirtualKeyboard> device);
  static void UnplugFrom(SimHidSystem& system);
  static std::string ControlPath();
  static std::string KeyboardPath();

  bool OnWriteOutput(std::span<const std::uint8_t> report) override;

  void SetWritesFail(bool fail);

  std::vector<std::uint16_t> KeysDown() const;
  std::uint8_t MouseButtons() const;
  std::array<std::uint8_t, 3> MouseAxes() const;  // X, Y, wheel bytes
  std::uint16_t ConsumerUsage() const;
  std::uint16_t SystemUsage() const;
  bool NothingDown() const;

  std::vector<Report> Reports() const;  // every accepted report, in order
  std::vector<VirtualEvent> Log() const;
  // Times at which the keyboard key `usage` went down (or up).
  std::vector<Clock::TimePoint> KeyTimes(std::uint16_t usage, bool pressed) const;
  std::size_t RejectedCount() const;  // malformed reports refused

  // Blocks until `done` holds for the log, or `timeout` passes.
  bool WaitForLog(const std::function<bool(const std::vector<VirtualEvent>&)>& done,
                  std::chrono::milliseconds timeout) const;
  // Optional observer called (outside the lock) after each accepted report.
  void SetObserver(std::function<void(const Report&)> observer);

 private:

  Clock& clock_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool writes_fail_ = false;
  VirtualOutputDecoder decoder_;
  std::vector<Report> reports_;
  std::vector<VirtualEvent> log_;
  std::size_t rejected_ = 0;
  std::function<void(const Report&)> observer_;
};

}  // namespace kb::os::sim
