/*
 * Checks that KeyboardUsageOf turns a Qt key code and its modifiers into the usage code of the
 * physical key that types it, or into nothing when no key does. Each table row pairs a key and
 * modifiers with the expected optional usage, and one loop checks every row.
 */
#include "app/ui/qt_key_usage.h"

#include <gtest/gtest.h>

namespace kb::app {
namespace {

// One row: the key and modifiers as Qt reports them, and the usage expected back, where nullopt
// means no key.
struct KeyCase {
  int qt_key;
  Qt::KeyboardModifiers modifiers;
  std::optional<std::uint16_t> usage;
};

TEST(KeyboardUsageOf, KeysAreTheKeysThatCarryThem) {
  // Shifted symbols expect the key that carries them, so Exclam with Shift expects 0x1E, the same
  // as 1. Keypad keys expect their own codes whether or not Num Lock is on.
  static const KeyCase kCases[] = {
      {Qt::Key_A, Qt::NoModifier, 0x04},
      {Qt::Key_Z, Qt::ShiftModifier, 0x1D},
      {Qt::Key_1, Qt::NoModifier, 0x1E},
      {Qt::Key_Exclam, Qt::ShiftModifier, 0x1E},  // shifted 1
      {Qt::Key_ParenRight, Qt::ShiftModifier, 0x27},
      {Qt::Key_0, Qt::NoModifier, 0x27},
      {Qt::Key_9, Qt::NoModifier, 0x26},
      {Qt::Key_Return, Qt::NoModifier, 0x28},
      {Qt::Key_Enter, Qt::KeypadModifier, 0x58},
      {Qt::Key_Space, Qt::NoModifier, 0x2C},
      {Qt::Key_Underscore, Qt::ShiftModifier, 0x2D},
      {Qt::Key_QuoteDbl, Qt::ShiftModifier, 0x34},
      {Qt::Key_AsciiTilde, Qt::ShiftModifier, 0x35},
      {Qt::Key_F1, Qt::NoModifier, 0x3A},
      {Qt::Key_F12, Qt::NoModifier, 0x45},
      {Qt::Key_F13, Qt::NoModifier, 0x68},
      {Qt::Key_Left, Qt::NoModifier, 0x50},
      {Qt::Key_Up, Qt::NoModifier, 0x52},
      {Qt::Key_7, Qt::KeypadModifier, 0x5F},
      {Qt::Key_Home, Qt::KeypadModifier, 0x5F},  // keypad 7 without Num Lock
      {Qt::Key_Asterisk, Qt::KeypadModifier, 0x55},
      {Qt::Key_Asterisk, Qt::ShiftModifier, 0x25},  // shifted 8
      {Qt::Key_Control, Qt::ControlModifier, 0xE0},
      {Qt::Key_Shift, Qt::ShiftModifier, 0xE1},
      {Qt::Key_Alt, Qt::AltModifier, 0xE2},
      {Qt::Key_Meta, Qt::MetaModifier, 0xE3},
      {Qt::Key_VolumeUp, Qt::NoModifier, std::nullopt},
      {Qt::Key_unknown, Qt::NoModifier, std::nullopt},
      {0, Qt::NoModifier, std::nullopt},
  };
  for (const KeyCase& c : kCases) {
    // Prints the failing row's key code, since the loop alone would not say which row failed.
    SCOPED_TRACE(c.qt_key);
    // Comparing optionals also fails when a value comes back where nothing was expected.
    EXPECT_EQ(KeyboardUsageOf(c.qt_key, c.modifiers), c.usage);
  }
}

}  // namespace
}  // namespace kb::app
