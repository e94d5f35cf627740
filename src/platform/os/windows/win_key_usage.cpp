/*
 * Translates between the keyboard hook's view of a key (virtual key, set-1 scan code, extended
 * flag) and HID page and usage pairs, and builds SendInput keyboard records. Two fixed tables
 * drive both directions: kScanTable keyed by scan code and extended flag, and kVkTable keyed by
 * virtual key for keys that travel without a scan code. UsageOfKey reads them scan first, then
 * virtual key. TypedKeyOf reads them the other way round, taking the first scan row of a usage.
 * KeyboardInputOf turns that result into an INPUT record.
 */
#include "platform/os/windows/win_key_usage.h"

#include <array>


namespace kb::os::win {
namespace {

// The three pages every table row uses; a usage on any other page appears in neither table.
constexpr std::uint16_t kKeyboard = 0x07, kConsumer = 0x0C, kDesktop = 0x01;

struct ScanEntry {
  std::uint8_t scan;
  // The E0 flag: the same scan code with and without it is a different row, so every lookup
  // matches both fields.
  bool extended;
  HidKey key;
};

// Scan code set 1 as Windows reports it, in both directions; the first row
// of a usage is the one typed.
constexpr ScanEntry kScanTable[] = {
    {0x01, false, {kKeyboard, 0x29}}, {0x02, false, {kKeyboard, 0x1E}}, {0x03, false, {kKeyboard, 0x1F}},
    {0x04, false, {kKeyboard, 0x20}}, {0x05, false, {kKeyboard, 0x21}}, {0x06, false, {kKeyboard, 0x22}},
    {0x07, false, {kKeyboard, 0x23}}, {0x08, false, {kKeyboard, 0x24}}, {0x09, false, {kKeyboard, 0x25}},
    {0x0A, false, {kKeyboard, 0x26}}, {0x0B, false, {kKeyboard, 0x27}}, {0x0C, false, {kKeyboard, 0x2D}},
    {0x0D, false, {kKeyboard, 0x2E}}, {0x0E, false, {kKeyboard, 0x2A}}, {0x0F, false, {kKeyboard, 0x2B}},
    {0x10, false, {kKeyboard, 0x14}}, {0x11, false, {kKeyboard, 0x1A}}, {0x12, false, {kKeyboard, 0x08}},
    {0x13, false, {kKeyboard, 0x15}}, {0x14, false, {kKeyboard, 0x17}}, {0x15, false, {kKeyboard, 0x1C}},
    {0x16, false, {kKeyboard, 0x18}}, {0x17, false, {kKeyboard, 0x0C}}, {0x18, false, {kKeyboard, 0x12}},
    {0x19, false, {kKeyboard, 0x13}}, {0x1A, false, {kKeyboard, 0x2F}}, {0x1B, false, {kKeyboard, 0x30}},
    {0x1C, false, {kKeyboard, 0x28}}, {0x1D, false, {kKeyboard, 0xE0}}, {0x1E, false, {kKeyboard, 0x04}},
    {0x1F, false, {kKeyboard, 0x16}}, {0x20, false, {kKeyboard, 0x07}}, {0x21, false, {kKeyboard, 0x09}},
    {0x22, false, {kKeyboard, 0x0A}}, {0x23, false, {kKeyboard, 0x0B}}, {0x24, false, {kKeyboard, 0x0D}},
    {0x25, false, {kKeyboard, 0x0E}}, {0x26, false, {kKeyboard, 0x0F}}, {0x27, false, {kKeyboard, 0x33}},
    {0x28, false, {kKeyboard, 0x34}}, {0x29, false, {kKeyboard, 0x35}}, {0x2A, false, {kKeyboard, 0xE1}},
    {0x2B, false, {kKeyboard, 0x31}}, {0x2C, false, {kKeyboard, 0x1D}}, {0x2D, false, {kKeyboard, 0x1B}},
    {0x2E, false, {kKeyboard, 0x06}}, {0x2F, false, {kKeyboard, 0x19}}, {0x30, false, {kKeyboard, 0x05}},
    {0x31, false, {kKeyboard, 0x11}}, {0x32, false, {kKeyboard, 0x10}}, {0x33, false, {kKeyboard, 0x36}},
    {0x34, false, {kKeyboard, 0x37}}, {0x35, false, {kKeyboard, 0x38}}, {0x36, false, {kKeyboard, 0xE5}},
    {0x37, false, {kKeyboard, 0x55}}, {0x38, false, {kKeyboard, 0xE2}}, {0x39, false, {kKeyboard, 0x2C}},
    {0x3A, false, {kKeyboard, 0x39}}, {0x3B, false, {kKeyboard, 0x3A}}, {0x3C, false, {kKeyboard, 0x3B}},
    {0x3D, false, {kKeyboard, 0x3C}}, {0x3E, false, {kKeyboard, 0x3D}}, {0x3F, false, {kKeyboard, 0x3E}},
    {0x40, false, {kKeyboard, 0x3F}}, {0x41, false, {kKeyboard, 0x40}}, {0x42, false, {kKeyboard, 0x41}},
    {0x43, false, {kKeyboard, 0x42}}, {0x44, false, {kKeyboard, 0x43}}, {0x45, true, {kKeyboard, 0x53}},
    {0x46, false, {kKeyboard, 0x47}}, {0x47, false, {kKeyboard, 0x5F}}, {0x48, false, {kKeyboard, 0x60}},
    {0x49, false, {kKeyboard, 0x61}}, {0x4A, false, {kKeyboard, 0x56}}, {0x4B, false, {kKeyboard, 0x5C}},
    {0x4C, false, {kKeyboard, 0x5D}}, {0x4D, false, {kKeyboard, 0x5E}}, {0x4E, false, {kKeyboard, 0x57}},
    {0x4F, false, {kKeyboard, 0x59}}, {0x50, false, {kKeyboard, 0x5A}}, {0x51, false, {kKeyboard, 0x5B}},
    {0x52, false, {kKeyboard, 0x62}}, {0x53, false, {kKeyboard, 0x63}}, {0x54, false, {kKeyboard, 0x46}},
    {0x56, false, {kKeyboard, 0x64}}, {0x57, false, {kKeyboard, 0x44}}, {0x58, false, {kKeyboard, 0x45}},
    {0x59, false, {kKeyboard, 0x67}}, {0x64, false, {kKeyboard, 0x68}}, {0x65, false, {kKeyboard, 0x69}},
    {0x66, false, {kKeyboard, 0x6A}}, {0x67, false, {kKeyboard, 0x6B}}, {0x68, false, {kKeyboard, 0x6C}},
    {0x69, false, {kKeyboard, 0x6D}}, {0x6A, false, {kKeyboard, 0x6E}}, {0x6B, false, {kKeyboard, 0x6F}},
    {0x6C, false, {kKeyboard, 0x70}}, {0x6D, false, {kKeyboard, 0x71}}, {0x6E, false, {kKeyboard, 0x72}},
    {0x76, false, {kKeyboard, 0x73}}, {0x70, false, {kKeyboard, 0x88}}, {0x73, false, {kKeyboard, 0x87}},
    {0x79, false, {kKeyboard, 0x8A}}, {0x7B, false, {kKeyboard, 0x8B}}, {0x7D, false, {kKeyboard, 0x89}},
    {0x7E, false, {kKeyboard, 0x85}},
    // The E0 keys.
    {0x1C, true, {kKeyboard, 0x58}}, {0x1D, true, {kKeyboard, 0xE4}}, {0x35, true, {kKeyboard, 0x54}},
    {0x37, true, {kKeyboard, 0x46}}, {0x38, true, {kKeyboard, 0xE6}}, {0x47, true, {kKeyboard, 0x4A}},
    {0x48, true, {kKeyboard, 0x52}}, {0x49, true, {kKeyboard, 0x4B}}, {0x4B, true, {kKeyboard, 0x50}},
    {0x4D, true, {kKeyboard, 0x4F}}, {0x4F, true, {kKeyboard, 0x4D}}, {0x50, true, {kKeyboard, 0x51}},
    {0x51, true, {kKeyboard, 0x4E}}, {0x52, true, {kKeyboard, 0x49}}, {0x53, true, {kKeyboard, 0x4C}},
    {0x5B, true, {kKeyboard, 0xE3}}, {0x5C, true, {kKeyboard, 0xE7}}, {0x5D, true, {kKeyboard, 0x65}},
    // Pause arrives as scan 0x45 without the extended flag (its E1 prefix
    // dropped), and with Ctrl as E0 46 (Break).
    {0x45, false, {kKeyboard, 0x48}}, {0x46, true, {kKeyboard, 0x48}},
    // System control.
    {0x5E, true, {kDesktop, 0x81}}, {0x5F, true, {kDesktop, 0x82}}, {0x63, true, {kDesktop, 0x83}},
    // Media and application keys.
    {0x10, true, {kConsumer, 0xB6}}, {0x19, true, {kConsumer, 0xB5}}, {0x20, true, {kConsumer, 0xE2}},
    {0x21, true, {kConsumer, 0x192}}, {0x22, true, {kConsumer, 0xCD}}, {0x24, true, {kConsumer, 0xB7}},
    {0x2E, true, {kConsumer, 0xEA}}, {0x30, true, {kConsumer, 0xE9}}, {0x32, true, {kConsumer, 0x223}},
    {0x65, true, {kConsumer, 0x221}}, {0x66, true, {kConsumer, 0x22A}}, {0x67, true, {kConsumer, 0x227}},
    {0x68, true, {kConsumer, 0x226}}, {0x69, true, {kConsumer, 0x225}}, {0x6A, true, {kConsumer, 0x224}},
    {0x6B, true, {kConsumer, 0x194}}, {0x6C, true, {kConsumer, 0x18A}}, {0x6D, true, {kConsumer, 0x183}},
};

// One virtual key to usage pair; most usages here also have a row in kScanTable, and TypedKeyOf
// then sends both together.
struct VkEntry {
  std::uint8_t vk;
  HidKey key;
};

// Keys typed (and injected by others) by virtual key: the media and
// application keys, sleep, and Pause, whose scan code alone means Num Lock
// to the system.
constexpr VkEntry kVkTable[] = {
    {VK_MEDIA_PREV_TRACK, {kConsumer, 0xB6}}, {VK_MEDIA_NEXT_TRACK, {kConsumer, 0xB5}},
    {VK_VOLUME_MUTE, {kConsumer, 0xE2}},      {VK_LAUNCH_APP2, {kConsumer, 0x192}},
    {VK_MEDIA_PLAY_PAUSE, {kConsumer, 0xCD}}, {VK_MEDIA_STOP, {kConsumer, 0xB7}},
    {VK_VOLUME_DOWN, {kConsumer, 0xEA}},      {VK_VOLUME_UP, {kConsumer, 0xE9}},
    {VK_BROWSER_HOME, {kConsumer, 0x223}},    {VK_BROWSER_SEARCH, {kConsumer, 0x221}},
    {VK_BROWSER_FAVORITES, {kConsumer, 0x22A}}, {VK_BROWSER_REFRESH, {kConsumer, 0x227}},
    {VK_BROWSER_STOP, {kConsumer, 0x226}},    {VK_BROWSER_FORWARD, {kConsumer, 0x225}},
    {VK_BROWSER_BACK, {kConsumer, 0x224}},    {VK_LAUNCH_APP1, {kConsumer, 0x194}},
    {VK_LAUNCH_MAIL, {kConsumer, 0x18A}},     {VK_LAUNCH_MEDIA_SELECT, {kConsumer, 0x183}},
    {VK_SLEEP, {kDesktop, 0x82}},             {VK_PAUSE, {kKeyboard, 0x48}},
};

}  // namespace

std::optional<HidKey> UsageOfKey(std::uint32_t vk, std::uint32_t scan, bool extended) {
  // The virtual key decides first for these two because both share scan 0x45, and the scan table
  // alone would give whichever row matched the extended flag.
  if (vk == VK_PAUSE) return HidKey{kKeyboard, 0x48};
  if (vk == VK_NUMLOCK) return HidKey{kKeyboard, 0x53};
  // Linear search where the first match wins; for example scan 0x1E without the extended flag
  // stops at its row and returns {0x07, 0x04}.
  for (const ScanEntry& e : kScanTable) {
    if (e.scan == scan && e.extended == extended) return e.key;
  }
  // Reached only when no scan row matches, as with injected input whose scan code is 0; a virtual
  // key in neither table gives nullopt.
  for (const VkEntry& e : kVkTable) {
    if (e.vk == vk) return e.key;
  }
  return std::nullopt;
}

std::optional<TypedKey> TypedKeyOf(HidKey key) {
  // A usage with a virtual key row is typed by that key and carries the first scan row of the same
  // usage; for example {0x07, 0x48} finds VK_PAUSE and then scan 0x45 without the extended flag.
  for (const VkEntry& e : kVkTable) {
    if (e.key != key) continue;
    for (const ScanEntry& s : kScanTable) {
      if (s.key == key) return TypedKey{s.scan, s.extended, e.vk};
    }
    // No scan row for the usage, so it is typed by virtual key alone, with scan 0.
    return TypedKey{0, false, e.vk};
  }
  // Usages without a virtual key row take scan and flag from their first scan row and vk 0, so
  // KeyboardInputOf asks the layout for the virtual key; for example {0x01, 0x81} gives scan 0x5E,
  // extended.
  for (const ScanEntry& e : kScanTable) {
    if (e.key == key) return TypedKey{e.scan, e.extended, 0};
  }
  // Usages in neither table cannot be typed.
  return std::nullopt;
}

INPUT KeyboardInputOf(TypedKey key, bool pressed, std::uintptr_t extra) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  // wScan always carries the set-1 code without the E0 prefix; the extended part goes in dwFlags.
  input.ki.wScan = key.scan;
  // The virtual key travels with the scan code: programs read one or the
  // other, and a scan code alone reaches some without its virtual key.
  const UINT extended_scan = key.scan | (key.extended ? 0xE000u : 0u);
  // MAPVK_VSC_TO_VK_EX reads the E0 prefix from the high byte, so an extended key is passed as
  // 0xE000 | scan, for example 0xE01C for scan 0x1C.
  input.ki.wVk = key.vk != 0 ? key.vk : static_cast<WORD>(::MapVirtualKeyW(extended_scan, MAPVK_VSC_TO_VK_EX));
  // KEYEVENTF_SCANCODE is set only when no virtual key was found, so the system then works from
  // the scan code; with a virtual key, the scan code rides along without that flag.
  input.ki.dwFlags = (input.ki.wVk == 0 ? KEYEVENTF_SCANCODE : 0) | (key.extended ? KEYEVENTF_EXTENDEDKEY : 0) |
                     (pressed ? 0 : KEYEVENTF_KEYUP);
  // extra lands in dwExtraInfo, where a low-level hook can read it back.
  input.ki.dwExtraInfo = extra;
  return input;
}

}  // namespace kb::os::win
