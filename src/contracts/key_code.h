/*
 * Packs a HID usage page and a usage id into one 32-bit key code, and takes them apart again.
 */
#pragma once
#include <cstdint>

namespace kb {

// Usage page in bits 16-31, usage id in bits 0-15.
using KeyCode = std::uint32_t;

inline constexpr std::uint16_t kPageGenericDesktop = 0x01;
inline constexpr std::uint16_t kPageKeyboard = 0x07;
inline constexpr std::uint16_t kPageConsumer = 0x0C;

constexpr KeyCode MakeKeyCode(std::uint16_t page, std::uint16_t usage) {
  // Page 0x07 and usage 0x04 give 0x00070004.
  return (KeyCode{page} << 16) | usage;
}
constexpr std::uint16_t UsagePage(KeyCode code) { return static_cast<std::uint16_t>(code >> 16); }
constexpr std::uint16_t UsageId(KeyCode code) { return static_cast<std::uint16_t>(code & 0xFFFF); }

}  // namespace kb
