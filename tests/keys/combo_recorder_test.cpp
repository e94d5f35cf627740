/*
 * Checks ComboRecorder, which collects the keyboard keys held down together while recording, and
 * the two text forms of its steps. ComboCodeText gives the "usage:delay" list kept in settings,
 * and ComboName gives the name shown to the user. OnKey returns true once every recorded key is up
 * again. The OwnCombination tests follow such a code through BuildAssignmentRecord into a
 * combination record, then back through ChoiceFromRecord into the library's choice.
 */
#include "keys/combo_recorder.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "keys/assignment_record.h"

namespace kb {
namespace {

// All codes are on keyboard page 0x07. The usages show up in decimal in the code text: 0xE0 is
// 224, 0xE1 225, 0xE2 226, 0xE4 228, 0x0E 14 and 0x3E 62.
constexpr KeyCode Key(std::uint16_t usage) { return MakeKeyCode(0x07, usage); }
constexpr std::uint16_t kCtrl = 0xE0, kShift = 0xE1, kAlt = 0xE2, kRightCtrl = 0xE4, kK = 0x0E, kF5 = 0x3E;

struct KeyStep {
  KeyCode code;
  bool pressed;
};
struct RecorderCase {
  std::string name;
  std::vector<KeyStep> keys;
  std::string code_text;  // what is kept
  std::string shown;      // what the dialog shows
  bool complete;          // after the last key
};
void PrintTo(const RecorderCase& c, std::ostream* os) { *os << c.name; }

class ComboRecording : public ::testing::TestWithParam<RecorderCase> {};

// complete ends up holding OnKey's result for the last step only.
TEST_P(ComboRecording, KeepsTheKeysPressedTogether) {
  ComboRecorder recorder;
  bool complete = false;
  for (const KeyStep& step : GetParam().keys) complete = recorder.OnKey(step.code, step.pressed);
  EXPECT_EQ(complete, GetParam().complete);
  EXPECT_EQ(ComboCodeText(recorder.Steps()), GetParam().code_text);
  EXPECT_EQ(ComboName(recorder.Steps()), GetParam().shown);
}

// Every step gets delay 10. In ModifiersGoFirst, K is pressed before Alt and Ctrl yet comes last,
// while the modifiers keep their press order. A second press of a held key adds nothing. Right
// Ctrl keeps usage 228 but is shown as Ctrl. After six steps a seventh key is dropped, and since
// keys are still held the combination is not complete. A press after completion throws away the
// earlier steps.
INSTANTIATE_TEST_SUITE_P(
    Cases, ComboRecording,
    ::testing::Values(
        RecorderCase{"CtrlShiftK",
                     {{Key(kCtrl), true}, {Key(kShift), true}, {Key(kK), true}, {Key(kK), false},
                      {Key(kShift), false}, {Key(kCtrl), false}},
                     "224:10, 225:10, 14:10", "Ctrl+Shift+K", true},
        RecorderCase{"StillHeldIsNotComplete",
                     {{Key(kCtrl), true}, {Key(kK), true}, {Key(kK), false}},
                     "224:10, 14:10", "Ctrl+K", false},
        RecorderCase{"ModifiersGoFirst",
                     {{Key(kK), true}, {Key(kAlt), true}, {Key(kCtrl), true}, {Key(kK), false},
                      {Key(kAlt), false}, {Key(kCtrl), false}},
                     "226:10, 224:10, 14:10", "Alt+Ctrl+K", true},
        RecorderCase{"RepeatsCountOnce",
                     {{Key(kCtrl), true}, {Key(kK), true}, {Key(kK), true}, {Key(kK), false}, {Key(kCtrl), false}},
                     "224:10, 14:10", "Ctrl+K", true},
        RecorderCase{"RightModifiersHaveTheShortName",
                     {{Key(kRightCtrl), true}, {Key(kF5), true}, {Key(kF5), false}, {Key(kRightCtrl), false}},
                     "228:10, 62:10", "Ctrl+F5", true},
        // A key already down when recording began: its release ends nothing.
        RecorderCase{"ReleaseOfAnEarlierKeyIsIgnored", {{Key(kCtrl), false}}, "", "", false},
        // Playback types combinations on the keyboard page only.
        RecorderCase{"MediaKeysAndNoKeyAreLeftOut",
                     {{MakeKeyCode(0x0C, 0xE9), true}, {Key(0x01), true}, {Key(kK), true},
                      {MakeKeyCode(0x0C, 0xE9), false}, {Key(kK), false}},
                     "14:10", "K", true},
        RecorderCase{"ANewPressAfterTheEndStartsAgain",
                     {{Key(kCtrl), true}, {Key(kK), true}, {Key(kK), false}, {Key(kCtrl), false}, {Key(kAlt), true}},
                     "226:10", "Alt", false},
        RecorderCase{"AtMostSixKeys",
                     {{Key(4), true}, {Key(5), true}, {Key(6), true}, {Key(7), true}, {Key(8), true},
                      {Key(9), true}, {Key(10), true}},
                     "4:10, 5:10, 6:10, 7:10, 8:10, 9:10", "A+B+C+D+E+F", false}),
    [](const auto& info) { return info.param.name; });

// What the library keeps is read back by the settings file's own reader.
TEST(OwnCombination, CodeTextReadsBackAsTheSameSteps) {
  // The settings reader must give back exactly the steps the writer was handed.
  const std::vector<ComboStep> steps{{224, 10}, {225, 10}, {14, 10}};
  EXPECT_EQ(ParseComboCode(ComboCodeText(steps)), steps);
}

AppConfig ConfigWithCopy() {
  AppConfig config;
  EXPECT_TRUE(config.LoadFromText("<combkey><key name=\"Copy (Ctrl+C)\" code=\"224:10, 6:10\" /></combkey>"));
  return config;
}

// The recorded combination is stored as a ready-made one would be:
// presses with delay + 1, then releases, played as a Combination.
TEST(OwnCombination, BecomesACombinationRecordAndBackIntoTheChoice) {
  // With kOwnCombination as the function, the builder reads settings().combo instead of a combkey
  // entry. The record's name comes from ComboName, and its events are all presses with delay 11
  // followed by all releases with delay 10.
  MacroLibrary library;
  library.settings().type = 3;
  library.settings().function = kOwnCombination;
  library.settings().combo = "224:10, 225:10, 14:10";
  const auto record = BuildAssignmentRecord(library, ConfigWithCopy(), Key(0x3A), "F1");
  ASSERT_TRUE(record);
  EXPECT_EQ(*record, (KeyRecord{Key(0x3A), 3, static_cast<std::int32_t>(PlayMode::Combination), 1, "F1",
                                "Ctrl+Shift+K",
                                {{224, 1, 11, ""}, {225, 1, 11, ""}, {14, 1, 11, ""},
                                 {224, 0, 10, ""}, {225, 0, 10, ""}, {14, 0, 10, ""}}}));

  // The reopened choice starts at function 0. ChoiceFromRecord must set kOwnCombination and
  // rebuild the code text from the record, because no combkey entry carries this record's name.
  MacroLibrary reopened;
  reopened.settings().function = 0;
  ChoiceFromRecord(*record, ConfigWithCopy(), reopened);
  EXPECT_EQ(reopened.settings().type, 3);
  EXPECT_EQ(reopened.settings().function, kOwnCombination);
  EXPECT_EQ(reopened.settings().combo, "224:10, 225:10, 14:10");
}

// Function 0 builds from "Copy (Ctrl+C)". Reading the record back over a choice set to
// kOwnCombination finds that entry, resets function to 0 and clears combo.
TEST(OwnCombination, AReadyMadeEntryIsFoundByName) {
  MacroLibrary library;
  library.settings().type = 3;
  library.settings().function = 0;
  const auto record = BuildAssignmentRecord(library, ConfigWithCopy(), Key(0x3A), "F1");
  ASSERT_TRUE(record);
  MacroLibrary reopened;
  reopened.settings().function = kOwnCombination;
  ChoiceFromRecord(*record, ConfigWithCopy(), reopened);
  EXPECT_EQ(reopened.settings().function, 0);
  EXPECT_EQ(reopened.settings().combo, "");
}

// kOwnCombination with an empty combo text gives no record.
TEST(OwnCombination, NothingRecordedStoresNothing) {
  MacroLibrary library;
  library.settings().type = 3;
  library.settings().function = kOwnCombination;
  EXPECT_EQ(BuildAssignmentRecord(library, ConfigWithCopy(), Key(0x3A), "F1"), std::nullopt);
}

}  // namespace
}  // namespace kb
