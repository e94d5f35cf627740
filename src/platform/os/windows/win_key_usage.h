#pragma once
// Keys as the keyboard hook and SendInput see them (scan code, extended
// flag, virtual key) against the HID usages the filter reports and the
// virtual keyboard types: keyboard keys on page 7, media keys on the
// consumer page, sleep and power on the generic-desktop page.
#include <cstdint>
#include <optional>

#include "platform/os/windows/win_text.h"

namespace kb::os::win {

struct HidKey {
  std::uint16_t page = 0;
  std::uint16_t usage = 0;
  friend bool operator==(const HidKey&, const HidKey&) = default;
};

// How a key is typed through SendInput: its scan code (set 1, without the
// E0 prefix) with the extended flag, and its virtual key (0 when the
// system should derive it from the scan code).
struct TypedKey {
  std::uint16_t scan = 0;
  bool extended = false;
  std::uint16_t vk = 0;
  friend bool operator==(const TypedKey&, const TypedKey&) = default;
};

// The usage of a key the hook reports. The scan code decides; the virtual
// key tells Pause from Num Lock (both scan 0x45) and names the media keys
// that injected input sends without a scan code. Nullopt for keys with no
// usage (scan code 0 and an unknown virtual key, fake shift of E0 2A).
std::optional<HidKey> UsageOfKey(std::uint32_t vk, std::uint32_t scan, bool extended);

// How to type a usage; nullopt for usages no key makes.
std::optional<TypedKey> TypedKeyOf(HidKey key);

// One SendInput keyboard record for a change of `key`, carrying `extra`
// in dwExtraInfo: the scan code with its virtual key (the key's own, else
// the layout's for the scan code), or the scan code alone when the layout
// has none.
INPUT KeyboardInputOf(TypedKey key, bool pressed, std::uintptr_t extra);

}  // namespace kb::os::win
