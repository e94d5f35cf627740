/*
 * Tests the decisions behind playback as plain functions: RuleOfCurrent gives what a key change
 * does to the record now playing, PassCount turns a play mode and repeat into a number of passes,
 * and PlanKeyEvent picks from the records bound to a key what to forward and what to start. Each
 * case is a row of expected values. kUnnamed is the code of a key change that the filter reported
 * without naming its key.
 */
#include "playback/playback_decision.h"

#include <gtest/gtest.h>

#include "contracts/filter_protocol.h"

namespace kb {
namespace {

// kK is the playing record's own key and kOther is any other named key.
constexpr KeyCode kK = 0x70010, kOther = 0x70011;
// A key change the filter did not name.
constexpr KeyCode kUnnamed = kAnonymousKeyCode;

// One row of the rule table; the playing record's key is always kK, and only its mode varies.
struct RuleCase {
  PlayMode mode;
  KeyCode key;
  bool pressed;
  CurrentRule expected;
};

// Lets gtest name a failing row by mode, kind of key and direction instead of dumping raw bytes.
void PrintTo(const RuleCase& c, std::ostream* os) {
  const char* key = c.key == kK ? " same key " : c.key == kUnnamed ? " unnamed key " : " other key ";
  *os << "mode " << static_cast<int>(c.mode) << key
      << (c.pressed ? "press" : "release");
}

class RuleOfCurrentTest : public ::testing::TestWithParam<RuleCase> {};

TEST_P(RuleOfCurrentTest, StopRules) {
  const RuleCase& c = GetParam();
  // The current record is given only as kK with the row's mode.
  EXPECT_EQ(RuleOfCurrent({kK, static_cast<std::int32_t>(c.mode)}, c.key, c.pressed), c.expected);
}

using R = CurrentRule;
// Each mode ends on its own trigger: WhileHeld on its key's release, Toggle on its key's press,
// UntilOtherKey on another key's press while swallowing its own, and UntilAnyKey on any press.
// Releases of other keys, and the Combination, Macro and DirectKey rows, give kNone. An unnamed
// press acts like another key's press.
INSTANTIATE_TEST_SUITE_P(
    Modes, RuleOfCurrentTest,
    ::testing::Values(
        RuleCase{PlayMode::WhileHeld, kK, false, R::kStop}, RuleCase{PlayMode::WhileHeld, kK, true, R::kNone},
        RuleCase{PlayMode::WhileHeld, kOther, false, R::kNone},
        RuleCase{PlayMode::Toggle, kK, true, R::kStop}, RuleCase{PlayMode::Toggle, kK, false, R::kNone},
        RuleCase{PlayMode::Toggle, kOther, true, R::kNone},
        RuleCase{PlayMode::UntilOtherKey, kK, true, R::kSwallow},
        RuleCase{PlayMode::UntilOtherKey, kOther, true, R::kStopAndClear},
        RuleCase{PlayMode::UntilOtherKey, kOther, false, R::kNone},
        RuleCase{PlayMode::UntilAnyKey, kK, true, R::kStopAndClear},
        RuleCase{PlayMode::UntilAnyKey, kOther, true, R::kStopAndClear},
        RuleCase{PlayMode::UntilAnyKey, kK, false, R::kNone},
        RuleCase{PlayMode::Combination, kK, true, R::kNone}, RuleCase{PlayMode::Macro, kOther, true, R::kNone},
        RuleCase{PlayMode::DirectKey, kK, false, R::kNone},
        RuleCase{PlayMode::UntilOtherKey, kUnnamed, true, R::kStopAndClear},
        RuleCase{PlayMode::UntilOtherKey, kUnnamed, false, R::kNone},
        RuleCase{PlayMode::UntilAnyKey, kUnnamed, true, R::kStopAndClear},
        RuleCase{PlayMode::WhileHeld, kUnnamed, false, R::kNone},
        RuleCase{PlayMode::Toggle, kUnnamed, true, R::kNone}));

// A record whose code happens to be the unnamed key's is never the key that
// an unnamed change stands for.
TEST(RuleOfCurrent, AnUnnamedKeyIsNeverTheCurrentRecordsOwn) {
  const auto mode = [](PlayMode m) { return static_cast<std::int32_t>(m); };
  // Even when the record's code equals kUnnamed, an unnamed press counts as another key, so
  // UntilOtherKey stops instead of swallowing.
  EXPECT_EQ(RuleOfCurrent({kUnnamed, mode(PlayMode::UntilOtherKey)}, kUnnamed, true), R::kStopAndClear);
  // Toggle does not stop, because the press is not its own key's.
  EXPECT_EQ(RuleOfCurrent({kUnnamed, mode(PlayMode::Toggle)}, kUnnamed, true), R::kNone);
  EXPECT_EQ(RuleOfCurrent({kUnnamed, mode(PlayMode::WhileHeld)}, kUnnamed, false), R::kNone);
}

TEST(PassCount, EndlessModesAndNegativeCounts) {
  // Worked rows: play 2 with repeat 3 gives 3 passes; play 8 with repeat 0 gives none, but with -1
  // it is endless; play 2 with -7 is endless; plays 3 to 6 are endless whatever the repeat; plays
  // 7 and 0 follow the repeat.
  struct {
    std::int32_t play, repeat;
    int passes;
  } const cases[] = {{2, 3, 3}, {8, 0, 0}, {8, -1, kEndlessPasses}, {2, -7, kEndlessPasses},
                     {3, 1, kEndlessPasses}, {4, 0, kEndlessPasses}, {5, 2, kEndlessPasses},
                     {6, 9, kEndlessPasses}, {7, 2, 2},          {0, 1, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(PassCount(c.play, c.repeat), c.passes) << "play " << c.play << " repeat " << c.repeat;
  }
}

// Builds a record on kK with one press per code, 5 ms each; an empty list gives a record with no
// items.
KeyRecord Record(PlayMode mode, std::vector<KeyCode> codes, std::int32_t repeat = 1) {
  KeyRecord r;
  r.code = kK;
  r.play = static_cast<std::int32_t>(mode);
  r.repeat = repeat;
  for (KeyCode c : codes) r.items.push_back(MacroEvent{c, 1, 5, ""});
  return r;
}

TEST(PlanKeyEvent, DirectKeysForwardBothWaysPlayingRecordsStartOnPress) {
  const KeyRecord direct = Record(PlayMode::DirectKey, {0xC00E9, 0x70004});
  const KeyRecord empty_direct = Record(PlayMode::DirectKey, {});
  const KeyRecord macro = Record(PlayMode::Macro, {0x70005}, 2);
  const KeyRecord toggle = Record(PlayMode::Toggle, {0x70006});
  KeyRecord unknown = Record(PlayMode::Macro, {0x70007});
  // Play 7 is none of the listed modes, and the last check below shows it starts nothing.
  unknown.play = 7;

  // Only the first of the direct record's two codes is forwarded, and the empty direct record adds
  // nothing. Macro and toggle could both start, and toggle, listed later, is the one chosen.
  const auto press = PlanKeyEvent({direct, empty_direct, macro, toggle, unknown}, true);
  EXPECT_EQ(press.forwarded, std::vector<KeyCode>{0xC00E9});
  ASSERT_TRUE(press.start.has_value());
  EXPECT_EQ(*press.start, toggle);  // the last starting record wins

  // A release forwards the same code again, so the forwarded key can go up, and it starts nothing.
  const auto release = PlanKeyEvent({direct, macro, toggle}, false);
  EXPECT_EQ(release.forwarded, std::vector<KeyCode>{0xC00E9});
  EXPECT_FALSE(release.start.has_value());

  EXPECT_FALSE(PlanKeyEvent({unknown}, true).start.has_value());
  // With no records the plan forwards nothing.
  EXPECT_TRUE(PlanKeyEvent({}, true).forwarded.empty());
}

}  // namespace
}  // namespace kb
