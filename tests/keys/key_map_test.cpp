/*
 * Checks KeyMap, which hit-tests pointer coordinates against key rectangles, reports clicks to an
 * ICoordButtonClickListener, tracks hover and tooltip, and marks keys according to a selection
 * mode. KeyMapTest holds three keys, with C overlapping B, and attaches RecordingListener so every
 * reported phase and coordinate can be inspected. The listener gets phase 0 on a press and phase 1
 * on a release over the same key. A listener returning 1 stops the map from changing marks.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "keys/key_map.h"

namespace kb {
namespace {

struct Click {
  int id;
  std::string name;
  int phase;
  int x, y;
};

// Records every call and returns `result`, which the mode tests set to 1 to report the click as
// handled.
class RecordingListener : public ICoordButtonClickListener {
 public:
  int OnKeyClick(int key_id, std::string_view key_name, int phase, unsigned, int x,
                 int y) override {
    clicks.push_back({key_id, std::string(key_name), phase, x, y});
    return result;
  }
  std::vector<Click> clicks;
  int result = 0;
};

MapKey Key(int id, const char* name, KeyRect r) {
  MapKey k;
  k.id = id;
  k.name = name;
  k.rect = r;
  return k;
}

// A (0..10) and B (20..30) side by side; C overlaps B's right half.
class KeyMapTest : public ::testing::Test {
 protected:
  KeyMapTest()
      : map({Key(4, "A", {0, 0, 10, 10}), Key(5, "B", {20, 0, 30, 10}),
             Key(6, "C", {25, 0, 40, 10})}) {
    map.SetListener(&listener);
  }
  // One flag per key, in the order the keys were given.
  std::vector<bool> Marks() const {
    std::vector<bool> m;
    for (const auto& k : map.Keys()) m.push_back(k.marked);
    return m;
  }
  KeyMap map;
  RecordingListener listener;
};

TEST_F(KeyMapTest, ClickReportsBothPhasesOnOneKey) {
  EXPECT_TRUE(map.ButtonDown(3, 4, 0));
  EXPECT_TRUE(map.Keys()[0].pressed);
  EXPECT_TRUE(map.ButtonUp(5, 6, 0));
  EXPECT_FALSE(map.Keys()[0].pressed);
  ASSERT_EQ(listener.clicks.size(), 2u);
  EXPECT_EQ(listener.clicks[0].id, 4);
  EXPECT_EQ(listener.clicks[0].name, "A");
  EXPECT_EQ(listener.clicks[0].phase, 0);
  EXPECT_EQ(listener.clicks[1].phase, 1);
  EXPECT_EQ(listener.clicks[1].x, 5);
}

// Rectangles are half-open: the left and top edges belong to a key, the right and bottom edges do
// not. HitTest gives the key's index or -1. A press on no key returns false and reports nothing.
TEST_F(KeyMapTest, RightAndBottomEdgesAreOutside) {
  EXPECT_EQ(map.HitTest(10, 5), -1);
  EXPECT_EQ(map.HitTest(5, 10), -1);
  EXPECT_EQ(map.HitTest(9, 9), 0);
  EXPECT_FALSE(map.ButtonDown(15, 5, 0));
  EXPECT_TRUE(listener.clicks.empty());
}

// At x 27 both B and C contain the point, so both hover. The tooltip comes from the last key hit
// (C), while the click goes to the first (B, id 5). A key with a label shows the label, otherwise
// its name, and a relabel shows at once. Moving off every key, or leaving the map, clears the
// tooltip.
TEST_F(KeyMapTest, OverlapClickGoesToFirstTooltipToLastBothHover) {
  map.SetKeyText(5, "macro 1");
  map.PointerMove(27, 5);
  EXPECT_TRUE(map.Keys()[1].hover);
  EXPECT_TRUE(map.Keys()[2].hover);
  EXPECT_FALSE(map.Keys()[0].hover);
  EXPECT_EQ(map.Tooltip(), "C");
  map.ButtonDown(27, 5, 0);
  ASSERT_EQ(listener.clicks.size(), 1u);
  EXPECT_EQ(listener.clicks[0].id, 5);
  map.PointerMove(22, 5);
  EXPECT_EQ(map.Tooltip(), "macro 1");
  map.SetKeyText(5, "macro 2");  // relabelled while the pointer rests on it
  EXPECT_EQ(map.Tooltip(), "macro 2");
  map.PointerMove(15, 5);
  EXPECT_EQ(map.Tooltip(), "");
  map.PointerMove(27, 5);
  map.PointerLeave();
  EXPECT_EQ(map.Tooltip(), "");
  for (const auto& k : map.Keys()) EXPECT_FALSE(k.hover);
}

// Only A's press is reported. The release over B reports nothing, and the press on empty space
// clears the stale press, so the later release on A reports nothing either.
TEST_F(KeyMapTest, ReleaseOnAnotherKeyIsNoClickForEither) {
  map.ButtonDown(5, 5, 0);
  map.ButtonUp(22, 5, 0);
  // The stale press must not turn a later bare release on A into a click.
  map.ButtonDown(15, 5, 0);
  map.ButtonUp(5, 5, 0);
  ASSERT_EQ(listener.clicks.size(), 1u);
  EXPECT_EQ(listener.clicks[0].phase, 0);
  for (const auto& k : map.Keys()) EXPECT_FALSE(k.pressed);
}

// Each x in clicks_at_x gets a full press and release at y 5, and want_marks lists the expected
// flags for A, B and C.
struct ModeCase {
  KeySelectionMode mode;
  int listener_result;
  bool with_listener;
  std::vector<int> clicks_at_x;
  std::vector<bool> want_marks;
};

void PrintTo(const ModeCase& c, std::ostream* os) {
  *os << "mode " << static_cast<int>(c.mode) << " result " << c.listener_result
      << (c.with_listener ? "" : " no listener");
}

class SelectionModeTest : public KeyMapTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(SelectionModeTest, MarksFollowTheMode) {
  const ModeCase& c = GetParam();
  map.SetSelectionMode(c.mode);
  listener.result = c.listener_result;
  if (!c.with_listener) map.SetListener(nullptr);
  for (int x : c.clicks_at_x) {
    map.ButtonDown(x, 5, 0);
    map.ButtonUp(x, 5, 0);
  }
  EXPECT_EQ(Marks(), c.want_marks);
}

using M = KeySelectionMode;
// None marks nothing. Single marks only the last clicked key, and clicking the same key twice
// leaves it marked. Multiple toggles each clicked key, so a second click on A unmarks it. Marks
// still change with no listener attached, and x 35 lies in C alone.
INSTANTIATE_TEST_SUITE_P(
    Modes, SelectionModeTest,
    ::testing::Values(ModeCase{M::None, 0, true, {5, 22}, {false, false, false}},
                      ModeCase{M::Single, 0, true, {5, 22}, {false, true, false}},
                      ModeCase{M::Single, 0, true, {5, 5}, {true, false, false}},
                      ModeCase{M::Multiple, 0, true, {5, 22}, {true, true, false}},
                      ModeCase{M::Multiple, 0, true, {5, 22, 5}, {false, true, false}},
                      ModeCase{M::Multiple, 0, false, {5, 35}, {true, false, true}},
                      // A listener that handles the press keeps the marks.
                      ModeCase{M::Multiple, 1, true, {5, 22}, {false, false, false}},
                      ModeCase{M::Single, 1, true, {5}, {false, false, false}}));

// Both decimal and 0x-prefixed hex are read. An unknown value or empty text gives None.
TEST(SelectionModeParseTest, DecimalAndHex) {
  EXPECT_EQ(ParseSelectionMode("1"), KeySelectionMode::Single);
  EXPECT_EQ(ParseSelectionMode("0x2"), KeySelectionMode::Multiple);
  EXPECT_EQ(ParseSelectionMode("0"), KeySelectionMode::None);
  EXPECT_EQ(ParseSelectionMode("7"), KeySelectionMode::None);
  EXPECT_EQ(ParseSelectionMode(""), KeySelectionMode::None);
}

// This map has a repeated id and ignores the fixture's map and listener. SetKeyMark and SetKeyText
// by id touch only the first key with that id. kAllKeys reaches every key, including id -1, and
// ToggleKeyMark flips each key on its own. Unknown ids give false or an empty optional. Once the
// labels are cleared, the tooltip falls back to the key's name.
TEST_F(KeyMapTest, MarksAndLabelsAddressFirstOrAll) {
  KeyMap dup({Key(9, "X", {0, 0, 1, 1}), Key(9, "Y", {1, 0, 2, 1}), Key(-1, "Z", {})});
  EXPECT_TRUE(dup.SetKeyMark(9, true));
  EXPECT_TRUE(dup.Keys()[0].marked);
  EXPECT_FALSE(dup.Keys()[1].marked);
  EXPECT_TRUE(dup.ToggleKeyMark(kAllKeys));
  EXPECT_FALSE(dup.Keys()[0].marked);
  EXPECT_TRUE(dup.Keys()[1].marked);
  EXPECT_TRUE(dup.Keys()[2].marked);
  EXPECT_TRUE(dup.SetKeyMark(kAllKeys, false));
  for (const auto& k : dup.Keys()) EXPECT_FALSE(k.marked);
  EXPECT_FALSE(dup.SetKeyMark(77, true));

  EXPECT_TRUE(dup.SetKeyText(9, "first"));
  EXPECT_EQ(dup.GetKey(9)->label, "first");
  EXPECT_TRUE(dup.Keys()[1].label.empty());
  EXPECT_EQ(dup.GetKey(-1)->name, "Z");
  EXPECT_FALSE(dup.GetKey(1234).has_value());

  dup.SetKeyText(kAllKeys, "all");
  for (const auto& k : dup.Keys()) EXPECT_EQ(k.label, "all");
  dup.SetKeyText(kAllKeys, "");
  dup.PointerMove(0, 0);
  EXPECT_EQ(dup.Tooltip(), "X");
}

}  // namespace
}  // namespace kb
