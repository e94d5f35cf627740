#pragma once
// The virtual keyboard's side of output report 5: the 64-byte report the
// program writes carries one keyboard (1), mouse (2), consumer (3) or
// system-control (4) report, and the device emits what changed. Pure: the
// simulated device and the Windows user-mode keyboard decode with it, so
// the two type alike.
#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kb::os {

// One change the virtual device emits.
struct VirtualChange {
  enum class Kind { kKey, kMouseButton, kConsumer, kSystem };
  Kind kind = Kind::kKey;
  std::uint16_t usage = 0;  // key usage, button number (0-7), consumer or system usage
  bool pressed = false;
  friend bool operator==(const VirtualChange&, const VirtualChange&) = default;
};

class VirtualOutputDecoder {
 public:
  static constexpr std::size_t kReportSize = 64;
  static constexpr std::uint8_t kOutputReportId = 5;

  // Applies one output report, appending what changed (keys in usage
  // order, buttons in number order, a value's release before its
  // successor's press). False, changing nothing, for anything but a
  // 64-byte report 5 carrying report 1 to 4.
  bool Apply(std::span<const std::uint8_t> report, std::vector<VirtualChange>& changes);
  // Releases everything held; afterwards nothing is down.
  std::vector<VirtualChange> ReleaseAll();

  const std::bitset<256>& Keys() const { return keys_; }
  std::uint8_t MouseButtons() const { return buttons_; }
  const std::array<std::uint8_t, 3>& MouseAxes() const { return axes_; }  // X, Y, wheel bytes
  std::uint16_t ConsumerUsage() const { return consumer_; }
  std::uint16_t SystemUsage() const { return system_; }
  bool NothingDown() const { return keys_.none() && buttons_ == 0 && consumer_ == 0 && system_ == 0; }

 private:
  void ApplyKeyboard(const std::uint8_t* payload, std::vector<VirtualChange>& changes);
  void ApplyMouse(const std::uint8_t* payload, std::vector<VirtualChange>& changes);
  static void ApplyValue(VirtualChange::Kind kind, std::uint16_t& slot, std::uint16_t value,
                         std::vector<VirtualChange>& changes);

  std::bitset<256> keys_;
  std::uint8_t buttons_ = 0;
  std::array<std::uint8_t, 3> axes_{};
  std::uint16_t consumer_ = 0;
  std::uint16_t system_ = 0;
};

}  // namespace kb::os
