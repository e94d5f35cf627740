/*
 * Builds the keyboard's 8-byte feature reports and chains them into command sequences over an
 * HidDevice. Lighting records are packed by LightingRecord, framed by LightingReport and sent by
 * WriteLighting. Key tables come back as two 14-byte blocks, each built from two reads. Each Send
 * and Read waits on the device gate, and clock pauses separate a command from the reads after it.
 */
#include "device/keyboard_protocol.h"

#include <algorithm>
#include <chrono>

namespace kb::device {
namespace {

constexpr int kCommandPauseMs = 50;
constexpr int kReadPauseMs = 10;
constexpr int kFactoryRestoreSettleMs = 800;

// Keeps only the masked bits, so an out-of-range value wraps instead of failing: colour 9 with
// mask 0x07 gives 1.
std::uint8_t Bits(int value, int mask) { return static_cast<std::uint8_t>(value & mask); }

// Modes 3 and 4 number the colours of their rows differently on the wire.
std::uint8_t RemapColour(int mode, std::uint8_t value) {
  static constexpr std::array<std::uint8_t, 8> kMode3{0, 7, 2, 4, 1, 5, 3, 6};
  static constexpr std::array<std::uint8_t, 8> kMode4{0, 7, 4, 2, 1, 5, 3, 6};
  // Values of 8 and above pass through unchanged.
  if (value >= 8) return value;
  if (mode == 3) return kMode3[value];
  if (mode == 4) return kMode4[value];
  return value;
}

}  // namespace

FeatureReport FeatureReport::Command(std::uint8_t code, std::span<const std::uint8_t> arguments) {
  FeatureReport report;
  report.bytes[1] = code;
  // At most 6 arguments fit after the report id and the command; any extra ones are dropped.
  const std::size_t count = std::min<std::size_t>(arguments.size(), kFeatureReportSize - 2);
  std::copy_n(arguments.begin(), count, report.bytes.begin() + 2);
  return report;
}

LightingRecord LightingRecord::Standard(int colour, int direction, int speed, int brightness) {
  return {{Bits(colour, 0x07), Bits(direction, 0x03), Bits(speed, 0x03), Bits(brightness, 0x03), 0}};
}

LightingRecord LightingRecord::Areas(const std::array<int, kAreaCount>& colour_indices,
                                     int brightness) {
  LightingRecord record;
  for (int pair = 0; pair < 3; ++pair) {
    // Packs two areas per byte with the even area in the high nibble: indices 1 and 2 give 0x12,
    // and the six areas fill bytes 0-2.
    record.bytes[pair] = static_cast<std::uint8_t>((Bits(colour_indices[2 * pair], 0x0F) << 4) |
                                                   Bits(colour_indices[2 * pair + 1], 0x0F));
  }
  record.bytes[3] = Bits(brightness, 0x03);
  return record;
}

LightingRecord LightingRecord::Default(int mode) {
  if (mode == kAreaLightingMode) return {{0x00, 0x00, 0x00, 0x03, 0x00}};
  return {{0x01, 0x01, 0x03, 0x03, 0x00}};
}

LightingTable DefaultLightingTable() {
  LightingTable table;
  for (int mode = 0; mode < kLightingModeCount; ++mode) table[mode] = LightingRecord::Default(mode);
  return table;
}

KeyboardProtocol::KeyboardProtocol(HidDevice& device) : device_(device) {}

void KeyboardProtocol::Pause(int milliseconds) {
  device_.Services().clock.Sleep(std::chrono::milliseconds(milliseconds));
}

void KeyboardProtocol::Send(const FeatureReport& report) {
  WaitDeviceGate(device_.Services().gate);
  if (os::HidHandle* handle = device_.Handle()) handle->SetFeature(report.bytes);
}

FeatureReport KeyboardProtocol::Read() {
  FeatureReport report = FeatureReport::ReadRequest();
  WaitDeviceGate(device_.Services().gate);
  os::HidHandle* handle = device_.Handle();
  // A failed read, or one with no handle, returns a fresh request frame (report id, then zeros)
  // and never partial data.
  if (!handle || !handle->GetFeature(report.bytes)) report = FeatureReport::ReadRequest();
  return report;
}

std::array<std::uint8_t, 14> KeyboardProtocol::ReadReplyBlock() {
  std::array<std::uint8_t, 14> block{};
  for (std::size_t half = 0; half < 2; ++half) {
    Pause(kReadPauseMs);
    const FeatureReport reply = Read();
    // Byte 0 of each reply is the report id and is dropped, so bytes 1-7 fill positions 0-6 in the
    // first half and 7-13 in the second.
    std::copy(reply.bytes.begin() + 1, reply.bytes.end(), block.begin() + half * 7);
  }
  return block;
}

bool KeyboardProtocol::SelectProfile(int profile_index) {
  if (profile_index < 0 || profile_index >= kProfileCount) return false;
  // The wire numbers profiles from 1, so index 0 is sent as 1.
  const std::uint8_t number = static_cast<std::uint8_t>(profile_index + 1);
  Send(FeatureReport::Command(CMD_SELECT_PROFILE, std::span(&number, 1)));
  Pause(kCommandPauseMs);
  return true;
}

void KeyboardProtocol::ReadKeyTables(KeyTables& tables, const KeyMarkFn& mark) {
  Pause(kCommandPauseMs);
  tables = KeyTables{};
  // Every key is unmarked first, so only keys found in the new tables end up marked.
  if (mark) mark(kAllKeys, false);
  const std::uint8_t argument = kReadKeyTablesArgument;
  Send(FeatureReport::Command(CMD_READ_KEY_TABLES, std::span(&argument, 1)));
  Pause(kReadPauseMs);
  auto mark_all = [&](const std::array<std::uint8_t, 12>& table) {
    if (!mark) return;
    for (std::uint8_t key : table) {
      if (key != 0) mark(key, true);
    }
  };
  const auto first = ReadReplyBlock();
  // The first table skips block byte 0 and takes bytes 1-12; the second table takes bytes 0-11 of
  // the second block.
  std::copy_n(first.begin() + 1, tables.first.size(), tables.first.begin());
  mark_all(tables.first);
  const auto second = ReadReplyBlock();
  std::copy_n(second.begin(), tables.second.size(), tables.second.begin());
  mark_all(tables.second);
}

FeatureReport KeyboardProtocol::LightingReport(int mode, const LightingRecord& record) {
  // Argument 0 is the mode and arguments 1-5 are the record bytes; only the colour byte is
  // remapped.
  std::array<std::uint8_t, 6> arguments{static_cast<std::uint8_t>(mode)};
  std::copy(record.bytes.begin(), record.bytes.end(), arguments.begin() + 1);
  arguments[1] = RemapColour(mode, arguments[1]);
  return FeatureReport::Command(CMD_SET_LIGHTING, arguments);
}

void KeyboardProtocol::WriteLighting(int mode, const LightingTable& lighting) {
  if (mode < 0 || mode >= kLightingModeCount) return;
  Pause(kCommandPauseMs);
  Send(LightingReport(mode, lighting[static_cast<std::size_t>(mode)]));
}

void KeyboardProtocol::SendFactoryReset() {
  const std::uint8_t magic = kFactoryRestoreMagic;
  Send(FeatureReport::Command(CMD_RESTORE_FACTORY, std::span(&magic, 1)));
}

void KeyboardProtocol::SelectProfileAndReadTables(KeyboardModel& model, const KeyMarkFn& mark) {
  if (!SelectProfile(model.profile_index)) return;
  ReadKeyTables(model.key_tables, mark);
}

void KeyboardProtocol::RestoreFactorySettings(KeyboardModel& model, const KeyMarkFn& mark) {
  Pause(kCommandPauseMs);
  SendFactoryReset();
  // The model takes the defaults before mode 0 is sent from it, and profile_index becomes 0, so
  // profile 1 is selected on the wire.
  model.lighting = DefaultLightingTable();
  WriteLighting(0, model.lighting);
  model.profile_index = 0;
  SelectProfileAndReadTables(model, mark);
  // The tables are read a second time, after the settle pause.
  Pause(kFactoryRestoreSettleMs);
  ReadKeyTables(model.key_tables, mark);
}

}  // namespace kb::device
