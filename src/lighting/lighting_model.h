#pragma once
// The lighting editor's decisions, free of any toolkit: which panels a mode
// shows, how the controls' state becomes a mode's record and back, which
// control ids count as lighting changes, and the check-mark groups over the
// colour and direction buttons. The Qt wiring (lighting_editor.h) only reads
// and sets controls through these.

#include <array>
#include <bitset>
#include <cstddef>
#include <optional>
#include <vector>

#include "device/keyboard_protocol.h"

namespace kb::lighting {

using device::LightingRecord;
using device::LightingTable;

inline constexpr int kModeCount = device::kLightingModeCount;
inline constexpr int kAreaMode = device::kAreaLightingMode;
inline constexpr int kAreaCount = device::kAreaCount;
// Members of every colour row's group: the row's eight buttons but one.
inline constexpr int kColourGroupSize = 7;
// The slider range; the record keeps the position's two low bits.
inline constexpr int kSliderMax = 3;

// The six panels the editor shows or hides as a whole.
enum class Panel : std::size_t { Speed, Brightness, Direction, Colour, BlackColour, Areas };
inline constexpr std::size_t kPanelCount = 6;
using PanelSet = std::bitset<kPanelCount>;

inline PanelSet Panels(std::initializer_list<Panel> panels) {
  PanelSet set;
  for (Panel p : panels) set.set(static_cast<std::size_t>(p));
  return set;
}
inline bool Shows(const PanelSet& set, Panel p) { return set.test(static_cast<std::size_t>(p)); }

// The mode a combobox selection stands for; none outside 0-9.
std::optional<int> ModeFromSelection(int selection);

// Panels shown in `mode`; none for a mode outside 0-9.
PanelSet PanelsForMode(int mode);

// Which colour row a mode edits.
enum class ColourRow { None, Colour, Black };
ColourRow ColourRowForMode(int mode);

// What the editor reads from the controls. A slider that is missing from
// the layout reads as none and leaves its field as the record had it.
struct ControlReadings {
  std::optional<int> brightness;
  std::optional<int> speed;
  int direction_index = -1;  // checked index of the direction group
  int colour_index = -1;     // of the colour group
  int black_index = -1;      // of the black colour group
  std::array<int, kAreaCount> area_index{-1, -1, -1, -1, -1, -1};
};

// The record `mode` gets from the controls (`current` supplies the fields
// of missing sliders). `mode` must be 0-9.
LightingRecord RecordFromControls(int mode, const LightingRecord& current,
                                  const ControlReadings& controls);

// What showing a mode puts into the controls.
struct ControlSettings {
  int brightness = 0;
  std::optional<int> speed;            // not in the area mode
  std::optional<int> direction_index;  // not in the area mode
  ColourRow colour_row = ColourRow::None;
  // Position to select in that row's group; none leaves the row's check
  // marks as they are (colour value 0).
  std::optional<int> colour_index;
  // The area mode's positions per area; an index of 15 selects nothing.
  std::optional<std::array<int, kAreaCount>> area_index;
};
ControlSettings ControlsFromRecord(int mode, const LightingRecord& record);

// Record fields as the keyboard reads them.
struct StandardFields {
  int colour = 0;
  int direction = 0;
  int speed = 0;
  int brightness = 0;
};
StandardFields ReadStandard(const LightingRecord& record);
std::array<int, kAreaCount> ReadAreas(const LightingRecord& record);
inline int ReadBrightness(const LightingRecord& record) { return record.bytes[3] & 0x03; }

// Command ids of the lighting buttons: the direction radios and the three
// colour rows. The panels between the ranges are not among them.
bool IsLightingCommandId(int id);

// Names and ids of the controls the editor works with.
namespace ids {
inline constexpr int kDirectionFirst = 65593;  // radio_direction_left
inline constexpr int kDirectionLast = 65594;   // radio_direction_right
inline constexpr int kColourParent = 65595;    // bar_color_parent
inline constexpr int kColourFirst = 65596;     // bar_color0
inline constexpr int kColourLast = 65603;      // bar_color7
inline constexpr int kBlackParent = 65604;     // bar_color_parent_black
inline constexpr int kBlackFirst = 65605;      // bar_color00
inline constexpr int kBlackLast = 65612;       // bar_color77
inline constexpr int kAreaParent = 65613;      // udef_area_parent
inline constexpr int kAreaFirst = 65614;       // udef_area1_color1
inline constexpr int kAreaLast = 65661;        // udef_area6_color8
// Areas come in the order 1, 3, 5, 2, 4, 6, eight buttons each.
int AreaButtonId(int area, int button);  // area 1-6, button 1-8
}  // namespace ids

// An ordered list of checkable controls. A member missing from the layout
// leaves its position empty, so the others keep the positions (and so the
// colour values) their names give them. Member needs SetCheck(bool) and
// IsChecked().
template <class Member>
class BasicControlGroup {
 public:
  BasicControlGroup() = default;
  explicit BasicControlGroup(std::vector<Member*> members) : members_(std::move(members)) {}

  // Checks the member at `index` and unchecks all the others; an index
  // outside the list unchecks all.
  void Select(int index) const {
    for (std::size_t i = 0; i < members_.size(); ++i) {
      if (members_[i] && static_cast<int>(i) != index) members_[i]->SetCheck(false);
    }
    if (index >= 0 && static_cast<std::size_t>(index) < members_.size() && members_[index])
      members_[index]->SetCheck(true);
  }
  // Position of the first checked member, -1 when none is checked.
  int CheckedIndex() const {
    for (std::size_t i = 0; i < members_.size(); ++i) {
      if (members_[i] && members_[i]->IsChecked()) return static_cast<int>(i);
    }
    return -1;
  }
  std::size_t Size() const { return members_.size(); }
  Member* At(std::size_t i) const { return i < members_.size() ? members_[i] : nullptr; }

 private:
  std::vector<Member*> members_;
};

}  // namespace kb::lighting
