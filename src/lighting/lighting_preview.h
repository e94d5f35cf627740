#pragma once
// What the keyboard picture shows of a lighting mode: for each key a colour
// and a level at a moment of the picture's 10 ms timeline. Toolkit-free;
// the picture control (keys/ui/coord_button_image.h) paints from it.
//
// How the preview reads a record:
//   - colour values 1-7 are the colours of the colour buttons (the palette
//     the layout's swatches show); 0 is the "auto colour" button and cycles
//     through the seven;
//   - an area colour index 0-6 is palette colour 1-7 (the area rows start
//     with the "off" button, then the seven swatches); 15 leaves the area
//     dark;
//   - the six areas are the picture's key rows from the top, the sixth
//     taking any further rows;
//   - brightness 0-3 scales the light; 0 leaves the board dark;
//   - speed 3 is the fastest: one cycle takes (4 - speed) seconds;
//   - direction 1 (the first direction button, "left") moves effects
//     towards the left edge, 2 towards the right.
//
// Effects by mode (the names the layout gives them): 0 wave: a rainbow
// travelling across; 1 breathing: the colour fading in and out; 2 ripple:
// a band of the colour sweeping across; 3 reactive: as on the keyboard, the
// board stays dark and a pressed key lights in its colour and fades out
// (the picture tells the preview of presses); 4 flash:
// the colour on and off; 5 spectrum: the whole board through the hues;
// 6 snake: a lit run along the rows; 7 static rainbow (still); 8 custom
// areas (still); 9 neon: a slow diagonal drift of hues.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "device/keyboard_protocol.h"
#include "keys/key_positions.h"

namespace kb::lighting {

using Rgb = std::uint32_t;  // 0xRRGGBB

// Colours of the colour values 1 to 7.
struct PreviewPalette {
  std::array<Rgb, 7> colours{};
  friend bool operator==(const PreviewPalette&, const PreviewPalette&) = default;
};
// The colours the package's swatch buttons show; used when the layout's
// buttons cannot be read.
PreviewPalette DefaultPreviewPalette();

// Where a key sits: x is its centre from 0 (left edge of the keys) to 1
// (right edge); row counts from the top.
struct KeyPlace {
  double x = 0;
  int row = 0;
};
// Places of keys given by their rectangles, in the same order. Keys whose
// top edges lie within half the smallest key height of a row's first key
// share its row.
std::vector<KeyPlace> PlaceKeys(std::span<const KeyRect> rects);

struct KeyLight {
  Rgb colour = 0;
  double level = 0;  // 0 (dark) to 1 (full brightness)
  friend bool operator==(const KeyLight&, const KeyLight&) = default;
};

enum class PreviewMotion {
  Off,       // nothing to draw
  Still,     // drawn once, no ticks needed
  Animated,  // changes with the ticks
};

class LightingPreview {
 public:
  // Off.
  LightingPreview() = default;
  // Modes outside 0-9 give an off preview.
  LightingPreview(int mode, const device::LightingRecord& record,
                  const PreviewPalette& palette = DefaultPreviewPalette());

  PreviewMotion Motion() const { return motion_; }
  int Mode() const { return mode_; }
  const device::LightingRecord& Record() const { return record_; }

  // Light of a key at `tick` (10 ms each); none when the key is dark.
  std::optional<KeyLight> Light(const KeyPlace& key, std::int64_t tick) const;
  // Whether keys light when pressed (the reactive mode, not off).
  bool ReactsToPresses() const { return mode_ == kReactiveMode && motion_ != PreviewMotion::Off; }
  // Light of a key pressed `since` ticks ago; none when the mode does not
  // react to presses or the light has faded out.
  std::optional<KeyLight> PressedLight(const KeyPlace& key, std::int64_t since) const;
  // Ticks a pressed key takes to fade out.
  static constexpr std::int64_t kPressFadeTicks = 60;
  static constexpr int kReactiveMode = 3;
  // Ticks of one effect cycle at the record's speed.
  std::int64_t CycleTicks() const;
  // Ticks between two pictures that the eye needs for this effect: bands
  // and runs that move across the board 25 a second, a fading press 20,
  // colours that drift or blink 10.
  int FrameTicks() const;

 private:
  Rgb PaletteColour(int value, std::int64_t tick) const;

  int mode_ = -1;
  device::LightingRecord record_;
  PreviewPalette palette_;
  PreviewMotion motion_ = PreviewMotion::Off;
  double scale_ = 0;  // brightness as a fraction
};

// A colour of the hue circle (0 to 1) at full saturation.
Rgb HueColour(double hue);

}  // namespace kb::lighting
