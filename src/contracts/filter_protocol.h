#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "contracts/key_code.h"

namespace kb {

// The filter driver's control device.
inline constexpr char kFilterDeviceName[] = R"(\\.\vhidflt)";

// Requests understood by the filter driver (device type 0x22, buffered).
inline constexpr std::uint32_t IOCTL_SET_BOUND_KEYS = 0x22A000;
inline constexpr std::uint32_t IOCTL_RESET_FIRST = 0x226008;
inline constexpr std::uint32_t IOCTL_RESET_SECOND = 0x22600C;
inline constexpr std::uint32_t IOCTL_CAPTURE_REQUEST = 0x226010;
inline constexpr std::uint32_t IOCTL_WAIT_KEY_EVENT = 0x226044;

inline constexpr std::size_t kBoundKeyTableBytes = 1024;
inline constexpr std::size_t kMaxBoundKeys = 256;
// Clearing the table sends only this many zero bytes.
inline constexpr std::size_t kBoundKeyClearBytes = 256;
inline constexpr std::uint8_t kBoundKeyFlags = 0x02;

// A key change reported without the key: a key that is neither bound nor
// captured tells the program only that some key went down or up, which is
// all that the play modes stopped by another key need; the program holding
// the filter is no reader of everything typed. Page 0 is HID's undefined
// page, on which no key lies. A filter that names every key (the kernel
// driver does) never sends it.
inline constexpr std::uint8_t kAnonymousKeyPage = 0x00;
inline constexpr std::uint16_t kAnonymousKeyUsage = 0xFFFF;
inline constexpr KeyCode kAnonymousKeyCode = MakeKeyCode(kAnonymousKeyPage, kAnonymousKeyUsage);

constexpr bool IsAnonymousKey(KeyCode code) { return code == kAnonymousKeyCode; }

// One completed wait request: usage id (16-bit little-endian), usage page
// (8 bits), flags (bit 0 set for a press).
struct KeyEventRecord {
  std::uint16_t usage = 0;
  std::uint8_t page = 0;
  bool pressed = false;

  static constexpr std::size_t kSize = 4;
  std::array<std::uint8_t, kSize> ToBytes() const {
    return {static_cast<std::uint8_t>(usage & 0xFF), static_cast<std::uint8_t>(usage >> 8), page,
            static_cast<std::uint8_t>(pressed ? 1 : 0)};
  }
  static KeyEventRecord Anonymous(bool pressed) { return {kAnonymousKeyUsage, kAnonymousKeyPage, pressed}; }
  static KeyEventRecord FromBytes(const std::array<std::uint8_t, kSize>& b) {
    return {static_cast<std::uint16_t>(b[0] | (b[1] << 8)), b[2], (b[3] & 1) != 0};
  }
  friend bool operator==(const KeyEventRecord&, const KeyEventRecord&) = default;
};

// One entry of the table of bound keys: the low byte of the usage id as a
// 16-bit little-endian value, the usage page's low byte, flags 0x02.
struct BoundKeyEntry {
  std::uint8_t usage = 0;
  std::uint8_t page = 0;
  std::uint8_t flags = kBoundKeyFlags;

  static constexpr std::size_t kSize = 4;
  static BoundKeyEntry FromKeyCode(KeyCode code) {
    return {static_cast<std::uint8_t>(code & 0xFF), static_cast<std::uint8_t>((code >> 16) & 0xFF),
            kBoundKeyFlags};
  }
  std::array<std::uint8_t, kSize> ToBytes() const { return {usage, 0, page, flags}; }
  friend bool operator==(const BoundKeyEntry&, const BoundKeyEntry&) = default;
};

}  // namespace kb
