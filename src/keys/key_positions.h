#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kb {

// A key's rectangle in picture coordinates; right and bottom are exclusive.
struct KeyRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;

  bool Contains(std::int32_t x, std::int32_t y) const {
    return left <= x && x < right && top <= y && y < bottom;
  }
  bool operator==(const KeyRect&) const = default;
};

inline constexpr std::uint32_t kDefaultKeyColor = 0xFFFFFF;

// One key of the keyboard picture. The id is the key's keyboard-page usage id.
struct MapKey {
  std::int32_t id = -1;
  std::int32_t va = -1;
  std::string name;   // UTF-8
  KeyRect rect;
  std::uint32_t color = kDefaultKeyColor;
  std::string label;  // UTF-8; the tooltip when not empty
  bool marked = false;
  bool hover = false;
  bool pressed = false;
};

// Attribute readers of the positions file. "10, 20, 30, 40" is left, top,
// width, height; fields that do not read stay 0, like a partial scan.
KeyRect ParseKeyRect(std::string_view text);
// Hex colour with blanks, '#' and a "0x" prefix ignored, as ARGB: up to six
// digits (RRGGBB) give an opaque colour, seven or eight (AARRGGBB) keep the
// alpha written; `fallback` when it does not read.
std::uint32_t ParseKeyColor(std::string_view text, std::uint32_t fallback = kDefaultKeyColor);

// The keys of a positions document, in document order. A document that does
// not parse, or has no "positions" element, gives no keys.
std::vector<MapKey> ParseKeyPositions(std::string_view xml);
// Reads only an ordinary file: a folder, a pipe or a device gives no keys.
std::vector<MapKey> LoadKeyPositions(const std::filesystem::path& file);

// The positions file named by `crdxml`, always under the application folder;
// leading slashes or backslashes only save the separator, and a backslash
// separates folders like a slash. A name that would climb out of the folder
// ("..", "a/../../x") gives an empty path, which loads no keys.
std::filesystem::path ResolvePositionsPath(const std::filesystem::path& app_dir,
                                           std::string_view crdxml);

}  // namespace kb
