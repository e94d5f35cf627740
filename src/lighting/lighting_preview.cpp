/*
 * Works out how a mode's record would light each key at a given tick, so the keyboard picture can
 * preview it. PlaceKeys turns key rectangles into a horizontal position from 0 to 1 and a row
 * number. LightingPreview reads the mode, brightness and speed once and sets a brightness scale
 * and a kind of motion. Light then gives each key's colour and level as a function of the tick.
 * PressedLight gives the fading light of a pressed key.
 */
#include "lighting/lighting_preview.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

#include "lighting/lighting_model.h"

namespace kb::lighting {
namespace {

// A tick is 10 ms.
constexpr std::int64_t kTicksPerSecond = 100;
constexpr std::int64_t kNeonCycleTicks = 6 * kTicksPerSecond;
constexpr double kRippleHalfWidth = 0.25;
constexpr double kSnakeLength = 0.15;
constexpr int kSnakeRows = kAreaCount;

// Wraps any value into [0, 1), including negative ones: -0.25 gives 0.75.
double Fraction(double v) { return v - std::floor(v); }

bool ModeUsesSpeed(int mode) { return Shows(PanelsForMode(mode), Panel::Speed); }

}  // namespace

PreviewPalette DefaultPreviewPalette() {
  return {{0xFF3B4E, 0x3BE07A, 0x3B7BFF, 0xFFD23B, 0x3BD8FF, 0xD04BFF, 0xF2F4F8}};
}

Rgb HueColour(double hue) {
  // Six sectors of the colour wheel, each fading one channel up or down. For example, hue 0.25
  // gives h = 1.5, which is sector 1 with f = 0.5 and down = 128, so the colour is 0x80FF00.
  const double h = Fraction(hue) * 6.0;
  const int sector = static_cast<int>(h) % 6;
  const double f = h - std::floor(h);
  const auto up = static_cast<Rgb>(std::lround(255.0 * f));
  const auto down = static_cast<Rgb>(std::lround(255.0 * (1.0 - f)));
  switch (sector) {
    case 0: return 0xFF0000 | (up << 8);
    case 1: return (down << 16) | 0x00FF00;
    case 2: return 0x00FF00 | up;
    case 3: return (down << 8) | 0x0000FF;
    case 4: return (up << 16) | 0x0000FF;
    default: return 0xFF0000 | down;
  }
}

std::vector<KeyPlace> PlaceKeys(std::span<const KeyRect> rects) {
  std::vector<KeyPlace> places(rects.size());
  if (rects.empty()) return places;
  std::int32_t left = rects[0].left;
  std::int32_t right = rects[0].right;
  std::int32_t min_height = 0;
  for (const KeyRect& r : rects) {
    left = std::min(left, r.left);
    right = std::max(right, r.right);
    const std::int32_t h = r.bottom - r.top;
    // Only positive heights count, so a degenerate rectangle cannot shrink the row tolerance.
    if (h > 0 && (min_height == 0 || h < min_height)) min_height = h;
  }
  const double width = right - left;
  for (std::size_t i = 0; i < rects.size(); ++i) {
    const double centre = (rects[i].left + rects[i].right) / 2.0;
    // A board whose keys all share one left and right edge puts every key in the middle.
    places[i].x = width > 0 ? (centre - left) / width : 0.5;
  }
  std::vector<std::size_t> order(rects.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // The sort is stable, so keys with equal tops keep their input order.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return rects[a].top < rects[b].top; });
  // A new row starts when a key's top is more than half the smallest key height below the current
  // row's top. With heights of 40, tops 0, 5 and 50 go to rows 0, 0 and 1.
  const double tolerance = std::max(1, min_height) / 2.0;
  int row = 0;
  std::int32_t row_top = rects[order[0]].top;
  for (std::size_t i : order) {
    if (rects[i].top - row_top > tolerance) {
      ++row;
      row_top = rects[i].top;
    }
    places[i].row = row;
  }
  return places;
}

LightingPreview::LightingPreview(int mode, const device::LightingRecord& record,
                                 const PreviewPalette& palette)
    : mode_(mode), record_(record), palette_(palette) {
  if (mode < 0 || mode >= kModeCount) {
    mode_ = -1;
    return;
  }
  // Brightness 0-3 becomes a scale from 0 to 1 that multiplies every level.
  scale_ = ReadBrightness(record) / static_cast<double>(kSliderMax);
  if (scale_ <= 0) return;
  if (mode == kAreaMode) {
    const auto areas = ReadAreas(record);
    // Indices 7 to 15 light nothing, so an area mode whose areas all have such indices shows no
    // light.
    const bool any_lit = std::any_of(areas.begin(), areas.end(),
                                     [](int index) { return index < kColourGroupSize; });
    motion_ = any_lit ? PreviewMotion::Still : PreviewMotion::Off;
    return;
  }
  motion_ = mode == kReactiveMode || mode == 7 ? PreviewMotion::Still : PreviewMotion::Animated;
}

std::int64_t LightingPreview::CycleTicks() const {
  if (mode_ == 9) return kNeonCycleTicks;
  if (!ModeUsesSpeed(mode_)) return 0;
  // Speed 0-3 gives a cycle of 4 seconds down to 1 second; for speed 3 that is 100 ticks.
  return (4 - ReadStandard(record_).speed) * kTicksPerSecond;
}

int LightingPreview::FrameTicks() const {
  switch (mode_) {
    case 2:
    case 6: return 4;
    case kReactiveMode: return 5;
    default: return 10;
  }
}

Rgb LightingPreview::PaletteColour(int value, std::int64_t tick) const {
  if (value >= 1 && value <= kColourGroupSize) return palette_.colours[value - 1];
  // The auto colour moves on to the next colour every cycle.
  const std::int64_t cycle = std::max<std::int64_t>(1, CycleTicks());
  // With a 300-tick cycle, tick 650 falls in cycle 2 and shows palette colour 2. A negative tick
  // shows the first colour.
  const std::int64_t n = tick >= 0 ? tick / cycle : 0;
  return palette_.colours[static_cast<std::size_t>(n % kColourGroupSize)];
}

std::optional<KeyLight> LightingPreview::Light(const KeyPlace& key, std::int64_t tick) const {
  if (motion_ == PreviewMotion::Off) return std::nullopt;
  const std::int64_t cycle = CycleTicks();
  // The remainder is negative for a negative tick, and Fraction wraps it: tick -50 in a 200-tick
  // cycle gives phase 0.75.
  const double phase = cycle > 0 ? Fraction(static_cast<double>(tick % cycle) / cycle) : 0.0;
  const StandardFields f = ReadStandard(record_);
  // Direction 1 carries the pattern towards the left edge.
  const double towards = f.direction == 2 ? -1.0 : 1.0;
  Rgb colour = 0;
  double level = 1.0;
  switch (mode_) {
    case 0:
      colour = HueColour(key.x + towards * phase);
      break;
    case 1:
      colour = PaletteColour(f.colour, tick);
      // The level breathes from 0 at the cycle's start up to full at its middle.
      level = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * phase);
      break;
    case 2: {
      colour = PaletteColour(f.colour, tick);
      const double u = Fraction(key.x + towards * phase);
      // A band half a board wide, brightest at u = 0.5. For example, u = 0.4 gives 1 - 0.1 / 0.25
      // = 0.6.
      level = std::max(0.0, 1.0 - std::abs(u - 0.5) / kRippleHalfWidth);
      break;
    }
    case kReactiveMode:
      // Dark until a key is pressed: PressedLight.
      return std::nullopt;
    case 4:
      colour = PaletteColour(f.colour, tick);
      // On for the first half of each cycle and off for the second half.
      level = phase < 0.5 ? 1.0 : 0.0;
      break;
    case 5:
      colour = HueColour(phase);
      break;
    case 6: {
      const int row = std::clamp(key.row, 0, kSnakeRows - 1);
      // Rows are walked as a serpentine, with even rows left to right and odd rows right to left,
      // giving one path from 0 to 1. Row 1 at x 0.25 lies at (1 + 0.75) / 6, about 0.29.
      const double along = (row + (row % 2 == 0 ? key.x : 1.0 - key.x)) / kSnakeRows;
      const double head = f.direction == 2 ? 1.0 - phase : phase;
      const double behind = f.direction == 2 ? Fraction(along - head) : Fraction(head - along);
      // Only keys within the snake's length behind its head light, fading towards its tail.
      if (behind >= kSnakeLength) return std::nullopt;
      colour = HueColour(along);
      level = 1.0 - behind / kSnakeLength;
      break;
    }
    case 7:
      colour = HueColour(key.x);
      break;
    case kAreaMode: {
      // Each row shows one area's colour; rows past the sixth use the sixth area.
      const int index = ReadAreas(record_)[std::clamp(key.row, 0, kAreaCount - 1)];
      if (index >= kColourGroupSize) return std::nullopt;
      colour = palette_.colours[index];
      break;
    }
    case 9:
      colour = HueColour(0.5 * key.x + 0.06 * key.row + phase);
      break;
    default:
      return std::nullopt;
  }
  level *= scale_;
  // Zero scale, or a dark moment such as the breathing's start, gives no light at all.
  if (level <= 0) return std::nullopt;
  return KeyLight{colour, level};
}

std::optional<KeyLight> LightingPreview::PressedLight(const KeyPlace& key, std::int64_t since) const {
  // A press lights its key only from 0 up to kPressFadeTicks ticks after it.
  if (!ReactsToPresses() || since < 0 || since >= kPressFadeTicks) return std::nullopt;
  const int colour_value = ReadStandard(record_).colour;
  // The auto colour: each key in the hue of its place across the board.
  const Rgb colour = colour_value == 0 ? HueColour(key.x) : PaletteColour(colour_value, 0);
  // The level falls linearly from the full scale to 0 over the fade.
  const double level = scale_ * (1.0 - static_cast<double>(since) / kPressFadeTicks);
  return KeyLight{colour, level};
}

}  // namespace kb::lighting
