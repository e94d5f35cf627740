#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/clock.h"
#include "platform/os/sim/sim_hid.h"
#include "platform/os/sim/wire_log.h"

namespace kb::os::sim {

// The two 12-entry key tables the keyboard reports for one profile.
struct SimKeyTables {
  std::array<std::uint8_t, 12> first{};
  std::array<std::uint8_t, 12> second{};
};

struct SimKeyboardConfig {
  std::uint16_t vendor_id = 0x258A;
  std::uint16_t product_id = 0x0049;
  int interface_number = 1;   // -1: the path carries no "&mi_" part
  int collection_number = 2;  // -1: the path carries no "&col" part
  std::uint16_t version = 0x0105;
  std::array<SimKeyTables, 3> tables = DefaultTables();  // per profile
  std::uint8_t stream_filler = 0;  // the reply stream's unused bytes 0, 13, 26, 27

  static std::array<SimKeyTables, 3> DefaultTables();
};

// One transfer as the keyboard saw it.
struct SimTransfer {
  enum class Kind { kSetFeature, kGetFeature };
  Clock::TimePoint time;
  Kind kind;
  std::vector<std::uint8_t> bytes;  // sent bytes, or the bytes answered
  bool ok = true;
};

// The device side of the keyboard's vendor feature reports (report id 7):
// 0xFC selects profile 1-3, 0xF7 stores a mode's lighting record, 0xFB arms
// the key-table reply (the next four reads return the 28-byte stream),
// 0xF0 0xAA restores the defaults; anything else is ignored. It appears in
// the enumeration as several collections of one USB keyboard, of which only
// the configured one answers the reports.
class SimKeyboard {
 public:
  static constexpr int kModeCount = 10;
  using Record = std::array<std::uint8_t, 5>;

  SimKeyboard(const Clock& clock, SimKeyboardConfig config = {}, WireLog* wire = nullptr);

  // Presence in a simulated HID system.
  void PlugInto(SimHidSystem& system);
  void UnplugFrom(SimHidSystem& system);
  std::string ControlPath() const;  // the collection that takes the reports
  std::vector<SimHidInterface> Interfaces() const;
  const SimKeyboardConfig& Config() const { return config_; }

  // What a user would see on the keyboard.
  int CurrentProfile() const;  // 0-2
  std::optional<int> CurrentMode() const;  // none until a lighting command
  Record LightingRecord(int mode) const;
  void SetKeyTables(int profile, const SimKeyTables& tables);
  SimKeyTables KeyTables(int profile) const;

  // Fault injection.
  void FailNextTransfers(int count);       // rejected, no effect
  void SetShortAnswers(std::size_t bytes);  // reads fill only this many bytes; 0: off

  // Traffic since the last TakeTransfers.
  std::vector<SimTransfer> Transfers() const;
  std::vector<SimTransfer> TakeTransfers();
  // A description of traffic nobody took and of a half-read reply; empty
  // when there is none. Tests call it at their end.
  std::string LeftoverTraffic() const;

  // Restores profile 1, the default lighting and the configured tables.
  void RestoreDefaults();

 private:
  struct State;
  class Device;
  SimKeyboardConfig config_;
  std::shared_ptr<State> state_;
  std::shared_ptr<Device> device_;
};

// Default lighting record of a mode as the keyboard ships it.
SimKeyboard::Record SimDefaultLighting(int mode);

}  // namespace kb::os::sim
