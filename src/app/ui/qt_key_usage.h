#pragma once
// Which key of a keyboard a Qt key event stands for, as a keyboard-page
// usage id: the demo feeds the keys typed into its window to the simulated
// filter driver. A shifted symbol is the key that carries it ('!' is the 1
// key), keypad keys are told by the keypad modifier, and modifier keys are
// taken as the left ones.

#include <Qt>

#include <cstdint>
#include <optional>

namespace kb::app {

std::optional<std::uint16_t> KeyboardUsageOf(int qt_key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

}  // namespace kb::app
