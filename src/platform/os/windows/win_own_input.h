#pragma once
// The mark the user-mode virtual keyboard puts on its own input
// (KEYBDINPUT/MOUSEINPUT dwExtraInfo), by which the keyboard hook lets it
// pass: what the program types never comes back to it as a key press.
#include <cstdint>

namespace kb::os::win {

inline constexpr std::uintptr_t kOwnInputMark = 0x4B42'5648;  // "KBVH"

}  // namespace kb::os::win
