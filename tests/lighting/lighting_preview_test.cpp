/*
 * Checks the keyboard lighting preview as pure calculation. It covers how key rectangles become
 * rows and horizontal places, which modes and records animate, stay still or show nothing, and
 * what colour and level a key gets at a given tick. A LightingPreview is built from a mode, a
 * record and optionally a palette, then queried per key place and tick. Reactive modes are queried
 * through PressedLight with the ticks since a press. The frame test counts 100 ticks to a second,
 * and the cycle, flash and breathing numbers follow from that.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "lighting/lighting_preview.h"

namespace kb::lighting {
namespace {

using device::LightingRecord;

// A place is a horizontal fraction of the board and a row number; these two sit near the left and
// right ends of the top row.
constexpr KeyPlace kLeft{0.1, 0};
constexpr KeyPlace kRight{0.9, 0};

TEST(PlaceKeysTest, RowsFollowTopEdgesAndXSpansTheKeys) {
  // Two keys in the top row (one a little lower, as drawn boards have),
  // a tall key starting in the second row, a key in the third.
  const std::vector<KeyRect> rects = {
      {10, 10, 30, 30}, {30, 14, 50, 34}, {10, 40, 30, 80}, {40, 70, 110, 90}};
  // Rows are grouped by top edge, so the key 4 pixels lower joins row 0. x is the key's centre
  // measured across the span of all keys: the keys run from 10 to 110, so centre 20 gives 0.1 and
  // centre 75 gives 65 / 100.
  const auto places = PlaceKeys(rects);
  ASSERT_EQ(places.size(), 4u);
  EXPECT_EQ(places[0].row, 0);
  EXPECT_EQ(places[1].row, 0);
  EXPECT_EQ(places[2].row, 1);
  EXPECT_EQ(places[3].row, 2);
  EXPECT_DOUBLE_EQ(places[0].x, 10.0 / 100.0);
  EXPECT_DOUBLE_EQ(places[3].x, 65.0 / 100.0);
  EXPECT_TRUE(PlaceKeys({}).empty());
}

struct MotionCase {
  int mode;
  LightingRecord record;
  PreviewMotion motion;
};

class MotionTest : public ::testing::TestWithParam<MotionCase> {};

TEST_P(MotionTest, MotionOfTheMode) {
  EXPECT_EQ(LightingPreview(GetParam().mode, GetParam().record).Motion(), GetParam().motion)
      << GetParam().mode;
}

// Serves every non-area mode here; mode 8 gets its own Default(8) record.
const LightingRecord kDefault = LightingRecord::Default(0);

// Brightness 0, every area on 15, and modes outside 0 to 9 all give Off, whatever the mode would
// otherwise do.
INSTANTIATE_TEST_SUITE_P(
    Modes, MotionTest,
    ::testing::Values(MotionCase{0, kDefault, PreviewMotion::Animated},
                      MotionCase{1, kDefault, PreviewMotion::Animated},
                      MotionCase{2, kDefault, PreviewMotion::Animated},
                      MotionCase{3, kDefault, PreviewMotion::Still},
                      MotionCase{4, kDefault, PreviewMotion::Animated},
                      MotionCase{5, kDefault, PreviewMotion::Animated},
                      MotionCase{6, kDefault, PreviewMotion::Animated},
                      MotionCase{7, kDefault, PreviewMotion::Still},
                      MotionCase{8, LightingRecord::Default(8), PreviewMotion::Still},
                      MotionCase{9, kDefault, PreviewMotion::Animated},
                      // Brightness 0 leaves the board dark.
                      MotionCase{1, LightingRecord::Standard(1, 1, 3, 0), PreviewMotion::Off},
                      MotionCase{8, LightingRecord::Areas({0, 0, 0, 0, 0, 0}, 0), PreviewMotion::Off},
                      // Every area on the "off" button.
                      MotionCase{8, LightingRecord::Areas({15, 15, 15, 15, 15, 15}, 3), PreviewMotion::Off},
                      MotionCase{10, kDefault, PreviewMotion::Off},
                      MotionCase{-1, kDefault, PreviewMotion::Off}),
    [](const ::testing::TestParamInfo<MotionCase>& info) {
      const int mode = info.param.mode;
      // Modes repeat across cases, so the case index leads each name to keep the names unique.
      return std::to_string(info.index) + (mode < 0 ? std::string("_NoMode") : "_Mode" + std::to_string(mode));
    });

TEST(PreviewTest, OffLightsNothing) {
  EXPECT_EQ(LightingPreview().Light(kLeft, 0), std::nullopt);
  EXPECT_EQ(LightingPreview(1, LightingRecord::Standard(1, 1, 3, 0)).Light(kLeft, 50), std::nullopt);
}

TEST(PreviewTest, ReactiveLightsAKeyFromItsPressUntilItFades) {
  PreviewPalette palette;
  palette.colours.fill(0x0000ff);
  // Mode 3 lights only pressed keys, so Light stays empty. PressedLight takes the ticks since the
  // press: it is at full level at once, at 0.5 half way through kPressFadeTicks, and gone at
  // kPressFadeTicks and before the press.
  const LightingPreview preview(3, LightingRecord::Standard(2, 1, 3, 3), palette);
  EXPECT_TRUE(preview.ReactsToPresses());
  for (std::int64_t tick : {0, 50, 1234})
    EXPECT_EQ(preview.Light(kLeft, tick), std::nullopt) << "a key nobody pressed stays dark, tick " << tick;
  EXPECT_EQ(preview.PressedLight(kLeft, 0), (KeyLight{0x0000ff, 1.0}));
  const auto half = preview.PressedLight(kLeft, LightingPreview::kPressFadeTicks / 2);
  ASSERT_TRUE(half.has_value());
  EXPECT_DOUBLE_EQ(half->level, 0.5);
  EXPECT_EQ(preview.PressedLight(kLeft, LightingPreview::kPressFadeTicks), std::nullopt);
  EXPECT_EQ(preview.PressedLight(kLeft, -1), std::nullopt);
  // Other modes, and a reactive mode at brightness 0, do not react.
  EXPECT_FALSE(LightingPreview(0, LightingRecord::Default(0)).ReactsToPresses());
  EXPECT_EQ(LightingPreview(0, LightingRecord::Default(0)).PressedLight(kLeft, 0), std::nullopt);
  EXPECT_EQ(LightingPreview(3, LightingRecord::Standard(2, 1, 3, 0), palette).PressedLight(kLeft, 0), std::nullopt);
}

TEST(PreviewTest, PicturesASecondAreWhatTheEffectNeeds) {
  // Moving bands and runs at least 20 a second; no effect more than 25,
  // none fewer than 10.
  for (int mode = 0; mode < 10; ++mode) {
    // At 100 ticks a second, FrameTicks of 4 gives 25 pictures a second and 5 gives 20. Modes 2
    // and 6 must refresh at least at that rate.
    const int per_second = 100 / LightingPreview(mode, LightingRecord::Default(mode)).FrameTicks();
    EXPECT_LE(per_second, 25) << mode;
    EXPECT_GE(per_second, mode == 2 || mode == 6 ? 20 : 10) << mode;
  }
}

TEST(PreviewTest, AreasAreRowsInThePaletteColours) {
  const PreviewPalette palette = DefaultPreviewPalette();
  // Each area value indexes the palette directly, unlike a standard colour, and 15 leaves its row
  // dark.
  const LightingPreview preview(8, LightingRecord::Areas({0, 15, 6, 1, 2, 3}, 3), palette);
  EXPECT_EQ(preview.Light({0.5, 0}, 0), (KeyLight{palette.colours[0], 1.0}));
  EXPECT_EQ(preview.Light({0.5, 1}, 0), std::nullopt);
  EXPECT_EQ(preview.Light({0.5, 2}, 0), (KeyLight{palette.colours[6], 1.0}));
  // Rows past the sixth belong to the sixth area.
  EXPECT_EQ(preview.Light({0.5, 7}, 0), (KeyLight{palette.colours[3], 1.0}));
}

TEST(PreviewTest, BrightnessScalesTheLevel) {
  // Colour 2 takes palette entry 1, and brightness 1 of the top value 3 gives a third of full
  // level.
  const LightingPreview preview(3, LightingRecord::Standard(2, 1, 3, 1));
  const auto light = preview.PressedLight(kLeft, 0);
  ASSERT_TRUE(light.has_value());
  EXPECT_EQ(light->colour, DefaultPreviewPalette().colours[1]);
  EXPECT_DOUBLE_EQ(light->level, 1.0 / 3.0);
}

TEST(PreviewTest, SpeedThreeIsTheShortestCycle) {
  // Speed 3 completes a cycle in 100 ticks and speed 0 in 400; a still mode such as 7 reports 0.
  EXPECT_EQ(LightingPreview(1, LightingRecord::Standard(1, 1, 3, 3)).CycleTicks(), 100);
  EXPECT_EQ(LightingPreview(1, LightingRecord::Standard(1, 1, 0, 3)).CycleTicks(), 400);
  EXPECT_EQ(LightingPreview(7, LightingRecord::Standard(1, 1, 0, 3)).CycleTicks(), 0);
}

TEST(PreviewTest, FlashIsOnThenOff) {
  // At speed 3 the flash is on in the first half of each 100-tick cycle, so ticks 10 and 110 are
  // lit and tick 60 is dark.
  const LightingPreview preview(4, LightingRecord::Standard(3, 1, 3, 3));
  EXPECT_TRUE(preview.Light(kLeft, 10).has_value());
  EXPECT_FALSE(preview.Light(kLeft, 60).has_value());
  EXPECT_TRUE(preview.Light(kLeft, 110).has_value());
}

TEST(PreviewTest, BreathingFadesInAndOut) {
  // Breathing starts dark, peaks at tick 50 (half of the 100-tick cycle) and dims after that.
  const LightingPreview preview(1, LightingRecord::Standard(1, 1, 3, 3));
  EXPECT_FALSE(preview.Light(kLeft, 0).has_value());
  EXPECT_DOUBLE_EQ(preview.Light(kLeft, 50)->level, 1.0);
  EXPECT_LT(preview.Light(kLeft, 80)->level, preview.Light(kLeft, 60)->level);
}

TEST(PreviewTest, AutoColourCyclesThroughThePalette) {
  // Colour 0 fixes no colour: each 100-tick cycle takes another palette entry, and seven cycles
  // give seven different colours.
  const LightingPreview preview(4, LightingRecord::Standard(0, 1, 3, 3));
  std::set<Rgb> seen;
  for (int cycle = 0; cycle < 7; ++cycle) seen.insert(preview.Light(kLeft, cycle * 100 + 10)->colour);
  EXPECT_EQ(seen.size(), 7u);
}

// The ripple's band, seen at one key, passes the key to its left first when
// it runs to the left.
TEST(PreviewTest, RippleRunsInTheRecordsDirection) {
  // Returns the first tick from 1 to 99 at which the key is near full level, or -1 if it never
  // gets there.
  auto first_lit = [](const LightingPreview& p, const KeyPlace& key) {
    // The band starts centred at x = 0.5; find when it reaches the key.
    for (int tick = 1; tick < 100; ++tick)
      if (auto l = p.Light(key, tick); l && l->level > 0.9) return tick;
    return -1;
  };
  const LightingPreview left(2, LightingRecord::Standard(1, 1, 3, 3));
  // Direction 1 runs the ripple to the left and direction 2 to the right.
  const LightingPreview right(2, LightingRecord::Standard(1, 2, 3, 3));
  const KeyPlace a{0.3, 0};
  const KeyPlace b{0.7, 0};
  EXPECT_LT(first_lit(left, a), first_lit(left, b));
  EXPECT_GT(first_lit(right, a), first_lit(right, b));
}

TEST(PreviewTest, StillModesDoNotChangeWithTicks) {
  for (int mode : {3, 7, 8}) {
    const LightingPreview preview(mode, LightingRecord::Default(mode));
    // Compares against a tick far from 0, so any change over time would show.
    EXPECT_EQ(preview.Light(kRight, 0), preview.Light(kRight, 1234)) << mode;
  }
}

TEST(HueTest, PrimaryHues) {
  // Hue is a fraction of the colour circle returned as 0xRRGGBB, and 1.0 wraps back to red.
  EXPECT_EQ(HueColour(0.0), 0xFF0000u);
  EXPECT_EQ(HueColour(1.0 / 3.0), 0x00FF00u);
  EXPECT_EQ(HueColour(2.0 / 3.0), 0x0000FFu);
  EXPECT_EQ(HueColour(1.0), 0xFF0000u);
}

}  // namespace
}  // namespace kb::lighting
