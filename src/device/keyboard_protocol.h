#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "device/hid_device.h"

namespace kb::device {

inline constexpr std::uint8_t kKeyboardReportId = 7;
inline constexpr std::size_t kFeatureReportSize = 8;

inline constexpr std::uint8_t CMD_RESTORE_FACTORY = 0xF0;
inline constexpr std::uint8_t CMD_SET_LIGHTING = 0xF7;
inline constexpr std::uint8_t CMD_READ_KEY_TABLES = 0xFB;
inline constexpr std::uint8_t CMD_SELECT_PROFILE = 0xFC;

inline constexpr std::uint8_t kFactoryRestoreMagic = 0xAA;
inline constexpr std::uint8_t kReadKeyTablesArgument = 0x01;

// The 8-byte frame of every keyboard command and reply: byte 0 is the report
// id, byte 1 the command (or the first payload byte of a reply).
struct FeatureReport {
  std::array<std::uint8_t, kFeatureReportSize> bytes{kKeyboardReportId};

  static FeatureReport Command(std::uint8_t code, std::span<const std::uint8_t> arguments = {});
  static FeatureReport ReadRequest() { return {}; }
  friend bool operator==(const FeatureReport&, const FeatureReport&) = default;
};

// The two 12-entry tables of keyboard-page usage ids the keyboard reports
// (0 marks an empty slot).
struct KeyTables {
  std::array<std::uint8_t, 12> first{};
  std::array<std::uint8_t, 12> second{};
  friend bool operator==(const KeyTables&, const KeyTables&) = default;
};

inline constexpr int kLightingModeCount = 10;
inline constexpr int kAreaLightingMode = 8;
inline constexpr int kAreaCount = 6;
inline constexpr std::uint8_t kAreaColourOutsideGroup = 0x0F;

// One lighting mode's 5 bytes, as the lighting command carries them.
struct LightingRecord {
  std::array<std::uint8_t, 5> bytes{};

  // Every mode but 8: colour value 0-7, direction 1-2, speed 0-3,
  // brightness 0-3; each value is cut to its bits.
  static LightingRecord Standard(int colour, int direction, int speed, int brightness);
  // Mode 8: a colour index per area (0-6, or 15 outside the group).
  static LightingRecord Areas(const std::array<int, kAreaCount>& colour_indices, int brightness);
  static LightingRecord Default(int mode);

  friend bool operator==(const LightingRecord&, const LightingRecord&) = default;
};

using LightingTable = std::array<LightingRecord, kLightingModeCount>;
LightingTable DefaultLightingTable();

// What the main window keeps about the keyboard; the keyboard itself is
// never asked for the lighting.
struct KeyboardModel {
  int profile_index = 0;
  KeyTables key_tables;
  LightingTable lighting = DefaultLightingTable();
};

// Marks (true) or unmarks a key of the keyboard picture by its usage id;
// kAllKeys addresses every key.
using KeyMarkFn = std::function<void(std::uint32_t key, bool marked)>;
inline constexpr std::uint32_t kAllKeys = 0x7FFFFFFF;

inline constexpr int kProfileCount = 3;

// The keyboard's feature-report commands over an HidDevice. Every transfer
// waits for the device gate first; with no open device the transfers are
// skipped and reads give zeros. No command reports a transfer failure.
class KeyboardProtocol {
 public:
  explicit KeyboardProtocol(HidDevice& device);

  // Profile index 0-2; any other index sends nothing and returns false.
  bool SelectProfile(int profile_index);
  void ReadKeyTables(KeyTables& tables, const KeyMarkFn& mark);
  // Mode outside 0-9: nothing is sent.
  void WriteLighting(int mode, const LightingTable& lighting);
  void SendFactoryReset();

  // The profile selection followed by the table read, as done on connection
  // and on a profile switch; nothing for a profile index above 2.
  void SelectProfileAndReadTables(KeyboardModel& model, const KeyMarkFn& mark);
  // The whole factory restore as the main window performs it: reset, the
  // model back to defaults with mode 0 and profile 0 sent again, and the
  // tables read twice.
  void RestoreFactorySettings(KeyboardModel& model, const KeyMarkFn& mark);

  // The report the lighting command carries for `mode` (with the colour
  // remaps of modes 3 and 4).
  static FeatureReport LightingReport(int mode, const LightingRecord& record);

 private:
  void Send(const FeatureReport& report);
  FeatureReport Read();
  std::array<std::uint8_t, 14> ReadReplyBlock();
  void Pause(int milliseconds);

  HidDevice& device_;
};

}  // namespace kb::device
