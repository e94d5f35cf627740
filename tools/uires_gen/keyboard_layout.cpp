/*
 * Builds the pixel rectangles of the keyboard picture from a table written in key units. Caps
 * lists the keys one row segment at a time, and Row places the caps of a segment end to end from a
 * starting column. ToPixels turns units into a pixel QRect, which AnsiKeyboard pairs with usage
 * and legend. The order of the returned vector is the order of the Row calls.
 */
#include "keyboard_layout.h"

#include <cmath>

namespace uires_gen {
namespace {

// Picture units: one key unit is 40 px; the board starts at (24, 24).
constexpr double kUnit = 39.5;
constexpr double kOriginX = 26;
constexpr double kOriginY = 30;
// This is added to every row from y 1 on, so the number row starts 1.5 units below the function
// row.
constexpr double kRowGap = 0.5;  // between the function row and the rest

// x and y are overwritten by Row. w and h are in key units and default to one key.
struct Cap {
  int usage;
  const char* legend;
  double x, y, w = 1, h = 1;
};

QRect ToPixels(const Cap& c) {
  const double y = c.y >= 1 ? c.y + kRowGap : c.y;
  // Each edge is rounded on its own, so a key's right edge and the next key's left edge come from
  // the same value and meet with no gap or overlap. For Esc at x 0, the left is lround(26)=26 and
  // the right is lround(65.5)=66; for F1 at x 2, the left is 105 and the right is
  // lround(144.5)=145.
  const int l = static_cast<int>(std::lround(kOriginX + c.x * kUnit));
  const int t = static_cast<int>(std::lround(kOriginY + y * kUnit));
  const int r = static_cast<int>(std::lround(kOriginX + (c.x + c.w) * kUnit));
  const int b = static_cast<int>(std::lround(kOriginY + (y + c.h) * kUnit));
  return QRect(l, t, r - l, b - t);
}

// x advances by each cap's width, so a gap needs a separate Row call with its own start.
void Row(std::vector<Cap>& out, double x, double y, std::initializer_list<Cap> caps) {
  for (Cap c : caps) {
    c.x = x;
    c.y = y;
    out.push_back(c);
    x += c.w;
  }
}

std::vector<Cap> Caps() {
  std::vector<Cap> k;
  // Every main-block row ends at 15 units. That leaves half a unit before the nav keys, which run
  // from 15.5 to 18.5, and another half before the keypad at 19.
  constexpr double nav = 15.5, pad = 19;
  Row(k, 0, 0, {{0x29, "Esc", 0, 0}});
  Row(k, 2, 0, {{0x3A, "F1", 0, 0}, {0x3B, "F2", 0, 0}, {0x3C, "F3", 0, 0}, {0x3D, "F4", 0, 0}});
  Row(k, 6.5, 0, {{0x3E, "F5", 0, 0}, {0x3F, "F6", 0, 0}, {0x40, "F7", 0, 0}, {0x41, "F8", 0, 0}});
  Row(k, 11, 0, {{0x42, "F9", 0, 0}, {0x43, "F10", 0, 0}, {0x44, "F11", 0, 0}, {0x45, "F12", 0, 0}});
  Row(k, nav, 0, {{0x46, "PrtSc", 0, 0}, {0x47, "ScrLk", 0, 0}, {0x48, "Pause", 0, 0}});
  Row(k, 0, 1, {{0x35, "~\n`", 0, 0}, {0x1E, "!\n1", 0, 0}, {0x1F, "@\n2", 0, 0}, {0x20, "#\n3", 0, 0},
                {0x21, "$\n4", 0, 0}, {0x22, "%\n5", 0, 0}, {0x23, "^\n6", 0, 0}, {0x24, "&\n7", 0, 0},
                {0x25, "*\n8", 0, 0}, {0x26, "(\n9", 0, 0}, {0x27, ")\n0", 0, 0}, {0x2D, "_\n-", 0, 0},
                {0x2E, "+\n=", 0, 0}, {0x2A, "Backspace", 0, 0, 2}});
  Row(k, nav, 1, {{0x49, "Ins", 0, 0}, {0x4A, "Home", 0, 0}, {0x4B, "PgUp", 0, 0}});
  Row(k, pad, 1, {{0x53, "Num", 0, 0}, {0x54, "/", 0, 0}, {0x55, "*", 0, 0}, {0x56, "-", 0, 0}});
  Row(k, 0, 2, {{0x2B, "Tab", 0, 0, 1.5}, {0x14, "Q", 0, 0}, {0x1A, "W", 0, 0}, {0x08, "E", 0, 0},
                {0x15, "R", 0, 0}, {0x17, "T", 0, 0}, {0x1C, "Y", 0, 0}, {0x18, "U", 0, 0},
                {0x0C, "I", 0, 0}, {0x12, "O", 0, 0}, {0x13, "P", 0, 0}, {0x2F, "{\n[", 0, 0},
                {0x30, "}\n]", 0, 0}, {0x31, "|\n\\", 0, 0, 1.5}});
  Row(k, nav, 2, {{0x4C, "Del", 0, 0}, {0x4D, "End", 0, 0}, {0x4E, "PgDn", 0, 0}});
  // Keypad + is two rows tall, so row 3's keypad segment stops after three keys and leaves that
  // column free. The keypad Enter does the same for row 5.
  Row(k, pad, 2, {{0x5F, "7", 0, 0}, {0x60, "8", 0, 0}, {0x61, "9", 0, 0}, {0x57, "+", 0, 0, 1, 2}});
  Row(k, 0, 3, {{0x39, "Caps Lock", 0, 0, 1.75}, {0x04, "A", 0, 0}, {0x16, "S", 0, 0},
                {0x07, "D", 0, 0}, {0x09, "F", 0, 0}, {0x0A, "G", 0, 0}, {0x0B, "H", 0, 0},
                {0x0D, "J", 0, 0}, {0x0E, "K", 0, 0}, {0x0F, "L", 0, 0}, {0x33, ":\n;", 0, 0},
                {0x34, "\"\n'", 0, 0}, {0x28, "Enter", 0, 0, 2.25}});
  Row(k, pad, 3, {{0x5C, "4", 0, 0}, {0x5D, "5", 0, 0}, {0x5E, "6", 0, 0}});
  Row(k, 0, 4, {{0xE1, "Shift", 0, 0, 2.25}, {0x1D, "Z", 0, 0}, {0x1B, "X", 0, 0}, {0x06, "C", 0, 0},
                {0x19, "V", 0, 0}, {0x05, "B", 0, 0}, {0x11, "N", 0, 0}, {0x10, "M", 0, 0},
                {0x36, "<\n,", 0, 0}, {0x37, ">\n.", 0, 0}, {0x38, "?\n/", 0, 0},
                {0xE5, "Shift", 0, 0, 2.75}});
  // One unit in, the up arrow sits above the middle of the three arrow keys below it.
  Row(k, nav + 1, 4, {{0x52, "\u2191", 0, 0}});
  Row(k, pad, 4, {{0x59, "1", 0, 0}, {0x5A, "2", 0, 0}, {0x5B, "3", 0, 0}, {0x58, "Enter", 0, 0, 1, 2}});
  Row(k, 0, 5, {{0xE0, "Ctrl", 0, 0, 1.25}, {0xE3, "Win", 0, 0, 1.25}, {0xE2, "Alt", 0, 0, 1.25},
                {0x2C, "", 0, 0, 6.25}, {0xE6, "Alt", 0, 0, 1.25}, {0xE7, "Win", 0, 0, 1.25},
                {0x65, "Menu", 0, 0, 1.25}, {0xE4, "Ctrl", 0, 0, 1.25}});
  Row(k, nav, 5, {{0x50, "\u2190", 0, 0}, {0x51, "\u2193", 0, 0}, {0x4F, "\u2192", 0, 0}});
  Row(k, pad, 5, {{0x62, "0", 0, 0, 2}, {0x63, ".", 0, 0}});
  return k;
}

}  // namespace

std::vector<KeyGeometry> AnsiKeyboard() {
  std::vector<KeyGeometry> out;
  for (const Cap& c : Caps()) out.push_back({c.usage, QString::fromUtf8(c.legend), ToPixels(c)});
  return out;
}

}  // namespace uires_gen
