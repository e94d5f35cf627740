/*
 * Translates between the editor's controls and the bytes of a mode's record. A standard record
 * keeps colour, direction, speed and brightness in the low bits of its first four bytes. The area
 * mode packs six area indices into nibbles and keeps brightness in byte 3. Every function is pure
 * and depends only on its arguments.
 */
#include "lighting/lighting_model.h"

namespace kb::lighting {
namespace {

// The values the record stores for the direction; RecordFromControls and ControlsFromRecord map
// them to group positions 1 and 0.
constexpr int kRightDirection = 2;
constexpr int kLeftDirection = 1;

}  // namespace

std::optional<int> ModeFromSelection(int selection) {
  // A combobox with no selection (-1) yields no mode.
  if (selection < 0 || selection >= kModeCount) return std::nullopt;
  return selection;
}

PanelSet PanelsForMode(int mode) {
  using enum Panel;
  switch (mode) {
    case 0:
    case 6:
      return Panels({Direction, Speed, Brightness});
    case 1:
    case 2:
      return Panels({Direction, Speed, Brightness, Colour});
    case 3:
      return Panels({Brightness, BlackColour});
    case 4:
      return Panels({Speed, Brightness, Colour});
    case 5:
      return Panels({Speed, Brightness});
    case 7:
    case 9:
      return Panels({Brightness});
    case kAreaMode:
      return Panels({Brightness, Areas});
    default:
      return {};
  }
}

ColourRow ColourRowForMode(int mode) {
  if (mode == 3) return ColourRow::Black;
  if (mode == kAreaMode || mode < 0 || mode >= kModeCount) return ColourRow::None;
  // Modes without a visible colour row still keep and send a colour.
  return ColourRow::Colour;
}

StandardFields ReadStandard(const LightingRecord& record) {
  // Colour keeps three bits (0-7); direction, speed and brightness keep two bits each (0-3).
  return {record.bytes[0] & 0x07, record.bytes[1] & 0x03, record.bytes[2] & 0x03,
          record.bytes[3] & 0x03};
}

std::array<int, kAreaCount> ReadAreas(const LightingRecord& record) {
  std::array<int, kAreaCount> areas{};
  // Each byte holds two areas with the high nibble first: a byte of 0x2F gives one area index 2
  // and the next index 15.
  for (int pair = 0; pair < 3; ++pair) {
    areas[2 * pair] = record.bytes[pair] >> 4;
    areas[2 * pair + 1] = record.bytes[pair] & 0x0F;
  }
  return areas;
}

LightingRecord RecordFromControls(int mode, const LightingRecord& current,
                                  const ControlReadings& controls) {
  const int brightness = controls.brightness.value_or(ReadBrightness(current));
  if (mode == kAreaMode) {
    std::array<int, kAreaCount> areas{};
    // No member checked reads as -1, whose four low bits are the 15 that
    // stands for the button outside the group.
    for (int n = 0; n < kAreaCount; ++n) areas[n] = controls.area_index[n] & 0x0F;
    return LightingRecord::Areas(areas, brightness);
  }
  const StandardFields old = ReadStandard(current);
  const int speed = controls.speed.value_or(old.speed);
  // Only a checked right radio gives 2. Index 0, or nothing checked (-1), gives 1.
  const int direction = controls.direction_index == 1 ? kRightDirection : kLeftDirection;
  // Mode 3 edits the black row and every other standard mode edits the colour row.
  const int index = mode == 3 ? controls.black_index : controls.colour_index;
  // -1 (none checked) + 1 gives the 0 of the button outside the group.
  const int colour = (index + 1) & 0x07;
  return LightingRecord::Standard(colour, direction, speed, brightness);
}

ControlSettings ControlsFromRecord(int mode, const LightingRecord& record) {
  ControlSettings s;
  s.brightness = ReadBrightness(record);
  if (mode == kAreaMode) {
    s.area_index = ReadAreas(record);
    return s;
  }
  const StandardFields f = ReadStandard(record);
  s.speed = f.speed;
  s.direction_index = f.direction == kRightDirection ? 1 : 0;
  s.colour_row = ColourRowForMode(mode);
  // Colour 0 sets no index; colour 7 sets index 6.
  if (f.colour >= 1 && f.colour <= kColourGroupSize) s.colour_index = f.colour - 1;
  return s;
}

bool IsLightingCommandId(int id) {
  // The ranges also hold each row's first button, which sits outside its group but still counts as
  // a lighting change.
  return (id >= ids::kDirectionFirst && id <= ids::kDirectionLast) ||
         (id >= ids::kColourFirst && id <= ids::kColourLast) ||
         (id >= ids::kBlackFirst && id <= ids::kBlackLast) ||
         (id >= ids::kAreaFirst && id <= ids::kAreaLast);
}

int ids::AreaButtonId(int area, int button) {
  // The id table lists the areas in the order 1, 3, 5, 2, 4, 6.
  static constexpr std::array<int, kAreaCount> kSlot{0, 3, 1, 4, 2, 5};
  // An out-of-range area or button gives 0, which lies outside every lighting id range.
  if (area < 1 || area > kAreaCount || button < 1 || button > kColourGroupSize + 1) return 0;
  // Area 2, button 1 goes to slot 3: kAreaFirst + 3 * 8 + 0 = 65638. Area 6, button 8 gives 65614
  // + 47, which is kAreaLast.
  return kAreaFirst + kSlot[area - 1] * (kColourGroupSize + 1) + (button - 1);
}

}  // namespace kb::lighting
