#pragma once
#include <QRect>
#include <QString>
#include <vector>

namespace uires_gen {

// One key of the full-size ANSI picture: its keyboard-page usage id, the
// legend printed on the cap and its rectangle in picture pixels.
struct KeyGeometry {
  int usage = 0;
  QString legend;
  QRect rect;
};

inline constexpr int kKeyboardWidth = 960;
inline constexpr int kKeyboardHeight = 320;

// The 104 keys of a full-size ANSI board, row by row, left to right.
std::vector<KeyGeometry> AnsiKeyboard();

}  // namespace uires_gen
