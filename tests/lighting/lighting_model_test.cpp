/*
 * Checks the lighting model in both directions. It covers which panels each mode shows, which
 * command ids count as lighting controls, how control readings become a five-byte record, and how
 * a record is turned back into control settings. Parameterised suites feed mode numbers and
 * readings through PanelsForMode and RecordFromControls and compare the bytes as plain ints.
 * BasicControlGroup is run over a small checkable type to pin down its select and read-back rules,
 * including empty positions. The closing round trip ties these together: a record is shown onto
 * check groups, the groups are read back, and the rebuilt record must equal the first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lighting/lighting_model.h"

namespace kb::lighting {
namespace {

using device::LightingRecord;

// Copies the record's bytes into ints so that comparisons and failure messages work on plain
// numbers.
std::vector<int> Bytes(const LightingRecord& r) { return {r.bytes.begin(), r.bytes.end()}; }

// ---- panels ----------------------------------------------------------------

struct PanelCase {
  int mode;
  std::string shown;  // letters: d direction, s speed, b brightness, c colour, k black, a areas
};

// Builds the expected panel set from the letters. Any other letter is skipped, so an empty string
// gives the empty set that the out-of-range modes expect.
PanelSet FromLetters(const std::string& letters) {
  PanelSet set;
  for (char c : letters) {
    switch (c) {
      case 'd': set |= Panels({Panel::Direction}); break;
      case 's': set |= Panels({Panel::Speed}); break;
      case 'b': set |= Panels({Panel::Brightness}); break;
      case 'c': set |= Panels({Panel::Colour}); break;
      case 'k': set |= Panels({Panel::BlackColour}); break;
      case 'a': set |= Panels({Panel::Areas}); break;
    }
  }
  return set;
}

class PanelsTest : public ::testing::TestWithParam<PanelCase> {};

TEST_P(PanelsTest, ModeShowsItsPanels) {
  EXPECT_EQ(PanelsForMode(GetParam().mode), FromLetters(GetParam().shown)) << GetParam().mode;
}

// Modes -1 and 10 lie outside 0 to 9 and must show no panel at all. Only one case is negative, so
// the single NoMode test name stays unique.
INSTANTIATE_TEST_SUITE_P(Modes, PanelsTest,
                         ::testing::Values(PanelCase{0, "dsb"}, PanelCase{1, "dsbc"}, PanelCase{2, "dsbc"},
                                           PanelCase{3, "bk"}, PanelCase{4, "sbc"}, PanelCase{5, "sb"},
                                           PanelCase{6, "dsb"}, PanelCase{7, "b"}, PanelCase{8, "ba"},
                                           PanelCase{9, "b"}, PanelCase{-1, ""}, PanelCase{10, ""}),
                         [](const ::testing::TestParamInfo<PanelCase>& info) {
                           const int mode = info.param.mode;
                           return mode < 0 ? std::string("NoMode") : "Mode" + std::to_string(mode);
                         });

TEST(ModeSelectionTest, OnlyZeroToNineAreModes) {
  // Only selections 0 through 9 map to a mode, and they map to themselves; each neighbour just
  // outside gives nullopt.
  EXPECT_EQ(ModeFromSelection(0), 0);
  EXPECT_EQ(ModeFromSelection(9), 9);
  EXPECT_EQ(ModeFromSelection(10), std::nullopt);
  EXPECT_EQ(ModeFromSelection(-1), std::nullopt);
}

// ---- command ids -----------------------------------------------------------

TEST(CommandIdsTest, RangesIncludeTheirBoundsAndLeaveThePanelsOut) {
  // Each pair is an id and whether it is a lighting command. The trues are the ranges 65593–65594,
  // 65596–65603, 65605–65612 and 65614–65661, each tested at both ends. The falses are the ids
  // just outside them, including the single ids 65595, 65604 and 65613 that separate the ranges.
  const std::vector<std::pair<int, bool>> cases = {
      {65592, false}, {65593, true},  {65594, true},  {65595, false}, {65596, true},
      {65603, true},  {65604, false}, {65605, true},  {65612, true},  {65613, false},
      {65614, true},  {65637, true},  {65661, true},  {65662, false}, {0, false}};
  for (const auto& [id, lighting] : cases) EXPECT_EQ(IsLightingCommandId(id), lighting) << id;
}

TEST(CommandIdsTest, AreaButtonsFollowTheTableOrderOfAreas) {
  // The expected ids fit eight consecutive ids per area, with the areas in the order 1, 3, 5, 2,
  // 4, 6 starting from 65614. For example, area 5 position 8 is 65614 + 2 × 8 + 7 = 65637, and
  // area 6 position 8 ends the block at 65661. Area 0 or position 9 gives 0.
  EXPECT_EQ(ids::AreaButtonId(1, 1), 65614);
  EXPECT_EQ(ids::AreaButtonId(3, 1), 65622);
  EXPECT_EQ(ids::AreaButtonId(5, 8), 65637);
  EXPECT_EQ(ids::AreaButtonId(2, 1), 65638);
  EXPECT_EQ(ids::AreaButtonId(6, 8), 65661);
  EXPECT_EQ(ids::AreaButtonId(0, 1), 0);
  EXPECT_EQ(ids::AreaButtonId(1, 9), 0);
}

// ---- controls -> record ----------------------------------------------------

struct TakeCase {
  std::string name;
  int mode;
  ControlReadings controls;
  // The record before the change; it supplies speed and brightness when their sliders give no
  // reading.
  LightingRecord current;
  // Expected bytes. For standard modes they are colour, direction, speed, brightness and a zero.
  // For the area mode they are three bytes of packed area nibbles, then brightness and a zero.
  std::vector<int> expected;
};

// Builds readings for a standard mode, where an index of -1 means no button in that group is
// checked.
ControlReadings Readings(std::optional<int> brightness, std::optional<int> speed, int direction,
                         int colour, int black) {
  ControlReadings r;
  r.brightness = brightness;
  r.speed = speed;
  r.direction_index = direction;
  r.colour_index = colour;
  r.black_index = black;
  return r;
}

// Builds readings for the area mode: one checked position per area plus brightness, with
// everything else left at its default.
ControlReadings AreaReadings(std::array<int, kAreaCount> areas, int brightness) {
  ControlReadings r;
  r.brightness = brightness;
  r.area_index = areas;
  return r;
}

class TakeControlsTest : public ::testing::TestWithParam<TakeCase> {};

TEST_P(TakeControlsTest, RecordFromControls) {
  const TakeCase& c = GetParam();
  EXPECT_EQ(Bytes(RecordFromControls(c.mode, c.current, c.controls)), c.expected);
}

// Holds colour 5, direction 2, speed 1 and brightness 2 in that byte order. The cases only show
// its speed and brightness surviving.
const LightingRecord kOld = LightingRecord::Standard(5, 2, 1, 2);

// Worked values: colour position 2 gives byte 3, and no colour gives 0. Direction position 1 gives
// 2, and none gives 1. Mode 3 reads the black row and ignores the colour row. Slider readings 7
// and 6 keep their low two bits, 3 and 2. Areas 1 to 6 pack with the first area in the high
// nibble, and an unchecked area becomes 0xF.
INSTANTIATE_TEST_SUITE_P(
    Cases, TakeControlsTest,
    ::testing::Values(
        TakeCase{"ColourPositionPlusOne", 1, Readings(3, 0, 0, 2, 6), kOld, {3, 1, 0, 3, 0}},
        TakeCase{"NoColourCheckedIsZero", 1, Readings(3, 2, 0, -1, 6), kOld, {0, 1, 2, 3, 0}},
        TakeCase{"RightDirectionIsTwo", 0, Readings(1, 1, 1, 0, -1), kOld, {1, 2, 1, 1, 0}},
        TakeCase{"NoDirectionCheckedIsOne", 0, Readings(1, 1, -1, 0, -1), kOld, {1, 1, 1, 1, 0}},
        TakeCase{"ModeThreeReadsTheBlackRow", 3, Readings(3, 3, 0, 0, 2), kOld, {3, 1, 3, 3, 0}},
        TakeCase{"ModeThreeBlackRowEmptyIsZero", 3, Readings(3, 3, 0, 4, -1), kOld, {0, 1, 3, 3, 0}},
        TakeCase{"MissingSlidersKeepTheRecord", 5, Readings(std::nullopt, std::nullopt, 0, 0, -1), kOld,
                 {1, 1, 1, 2, 0}},
        TakeCase{"SliderKeepsTwoLowBits", 5, Readings(7, 6, 0, 0, -1), kOld, {1, 1, 2, 3, 0}},
        TakeCase{"AreasPackIntoNibbles", 8, AreaReadings({1, 2, 3, 4, 5, 6}, 2), kOld, {0x12, 0x34, 0x56, 2, 0}},
        TakeCase{"AreaWithNothingCheckedIsFifteen", 8, AreaReadings({-1, 0, 0, 6, -1, 0}, 3), kOld,
                 {0xF0, 0x06, 0xF0, 3, 0}}),
    [](const ::testing::TestParamInfo<TakeCase>& info) { return info.param.name; });

// ---- record -> controls ----------------------------------------------------

TEST(ShowModeTest, StandardRecordSelectsColourAndDirection) {
  // Showing reverses the take rules: colour 5 selects position 4 and direction 2 selects position
  // 1, while a standard mode leaves the areas unset.
  const ControlSettings s = ControlsFromRecord(2, LightingRecord::Standard(5, 2, 1, 0));
  EXPECT_EQ(s.brightness, 0);
  EXPECT_EQ(s.speed, 1);
  EXPECT_EQ(s.direction_index, 1);
  EXPECT_EQ(s.colour_row, ColourRow::Colour);
  EXPECT_EQ(s.colour_index, 4);
  EXPECT_FALSE(s.area_index.has_value());
}

TEST(ShowModeTest, ColourZeroLeavesTheRowAlone) {
  // Colour 0 yields no position, so the colour row is left as it is; direction 1 still selects
  // position 0.
  const ControlSettings s = ControlsFromRecord(1, LightingRecord::Standard(0, 1, 3, 3));
  EXPECT_EQ(s.colour_index, std::nullopt);
  EXPECT_EQ(s.direction_index, 0);
}

TEST(ShowModeTest, ModeThreeUsesTheBlackRow) {
  const ControlSettings s = ControlsFromRecord(3, LightingRecord::Standard(7, 1, 3, 2));
  EXPECT_EQ(s.colour_row, ColourRow::Black);
  EXPECT_EQ(s.colour_index, 6);
}

TEST(ShowModeTest, AreaModeSelectsAreasOnly) {
  // Area values pass through as positions, 15 included. Selecting a position past a group's end
  // unchecks it all, which reads back as -1 and so as 15 again.
  const ControlSettings s = ControlsFromRecord(8, LightingRecord::Areas({15, 0, 6, 1, 2, 3}, 1));
  EXPECT_EQ(s.brightness, 1);
  ASSERT_TRUE(s.area_index.has_value());
  EXPECT_EQ(*s.area_index, (std::array<int, kAreaCount>{15, 0, 6, 1, 2, 3}));
  EXPECT_FALSE(s.speed.has_value());
  EXPECT_FALSE(s.direction_index.has_value());
  EXPECT_FALSE(s.colour_index.has_value());
}

// ---- control groups --------------------------------------------------------

struct FakeCheck {
  // Checkable type with the SetCheck and IsChecked calls the group template is instantiated with;
  // its state can also be read directly.
  bool checked = false;
  void SetCheck(bool c) { checked = c; }
  bool IsChecked() const { return checked; }
};

class ControlGroupTest : public ::testing::Test {
 protected:
  std::vector<bool> States() const {
    std::vector<bool> out;
    for (const FakeCheck& c : checks) out.push_back(c.checked);
    return out;
  }
  std::array<FakeCheck, 3> checks;
  // Declared after the checks, so the three checks already exist when the group takes their
  // addresses.
  BasicControlGroup<FakeCheck> group{{&checks[0], &checks[1], &checks[2]}};
};

TEST_F(ControlGroupTest, SelectChecksOneAndUnchecksTheRest) {
  checks[0].checked = checks[2].checked = true;
  group.Select(1);
  EXPECT_EQ(States(), (std::vector<bool>{false, true, false}));
  EXPECT_EQ(group.CheckedIndex(), 1);
}

TEST_F(ControlGroupTest, PositionOutsideUnchecksAll) {
  for (int outside : {-1, 3, 15}) {
    // Select(0) runs first, so each outside position has something checked to clear.
    group.Select(0);
    group.Select(outside);
    EXPECT_EQ(States(), (std::vector<bool>{false, false, false})) << outside;
    EXPECT_EQ(group.CheckedIndex(), -1);
  }
}

TEST_F(ControlGroupTest, CheckedIndexIsTheFirstChecked) {
  // With two boxes checked, the lower position is reported.
  checks[1].checked = checks[2].checked = true;
  EXPECT_EQ(group.CheckedIndex(), 1);
}

TEST(ControlGroupMissingTest, MissingMemberKeepsThePositionsOfTheOthers) {
  std::array<FakeCheck, 2> checks;
  // A null member keeps its slot, so checks[1] sits at position 2 and the position numbering is
  // unchanged.
  BasicControlGroup<FakeCheck> group({&checks[0], nullptr, &checks[1]});
  group.Select(2);
  EXPECT_TRUE(checks[1].checked);
  EXPECT_EQ(group.CheckedIndex(), 2);
  group.Select(1);  // the missing one: nothing is left checked
  EXPECT_FALSE(checks[0].checked);
  EXPECT_FALSE(checks[1].checked);
  EXPECT_EQ(group.CheckedIndex(), -1);
}

// ---- round trip --------------------------------------------------------------

// Showing a record and taking the controls back gives the same record for
// every mode and every colour the buttons can show.
TEST(RoundTripTest, ShowThenTakeGivesTheRecordBack) {
  for (int mode = 0; mode < kModeCount; ++mode) {
    for (int colour = 1; colour <= kColourGroupSize; ++colour) {
      // Area records mix real positions (colour - 1 and colour % 7), 0, and the unchecked value
      // 15. Standard records vary direction between 1 and 2, and speed and brightness over 0 to 3.
      const LightingRecord record =
          mode == kAreaMode ? LightingRecord::Areas({colour - 1, 15, 0, 6, colour % 7, 15}, colour % 4)
                            : LightingRecord::Standard(colour, 1 + colour % 2, colour % 4, (colour + 1) % 4);
      const ControlSettings s = ControlsFromRecord(mode, record);
      // Row 0 is the colour row, row 1 the black row, and each row from 2 on belongs to one area;
      // direction has two buttons.
      std::array<std::array<FakeCheck, kColourGroupSize>, 2 + kAreaCount> rows{};
      std::array<FakeCheck, 2> direction{};
      // Builds a fresh group over the same checks each time; the checks keep their state, so a
      // later group reads what an earlier one selected.
      auto group = [](auto& members) {
        std::vector<FakeCheck*> pointers;
        for (FakeCheck& m : members) pointers.push_back(&m);
        return BasicControlGroup<FakeCheck>(pointers);
      };
      ControlReadings back;
      back.brightness = s.brightness;
      back.speed = s.speed;
      if (s.direction_index) group(direction).Select(*s.direction_index);
      if (s.colour_index) group(rows[s.colour_row == ColourRow::Black ? 1 : 0]).Select(*s.colour_index);
      if (s.area_index) {
        for (int n = 0; n < kAreaCount; ++n) group(rows[2 + n]).Select((*s.area_index)[n]);
      }
      back.direction_index = group(direction).CheckedIndex();
      back.colour_index = group(rows[0]).CheckedIndex();
      back.black_index = group(rows[1]).CheckedIndex();
      for (int n = 0; n < kAreaCount; ++n) back.area_index[n] = group(rows[2 + n]).CheckedIndex();
      // LightingRecord{} as the current record means every byte must come from the controls read
      // back, not from an old record.
      EXPECT_EQ(Bytes(RecordFromControls(mode, LightingRecord{}, back)), Bytes(record))
          << "mode " << mode << " colour " << colour;
    }
  }
}

}  // namespace
}  // namespace kb::lighting
