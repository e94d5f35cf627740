/*
 * Holds the picture's keys and applies owner operations and mouse events to their label, marked,
 * hover and pressed flags. ForKeys addresses one key by id or all of them at once. ButtonDown and
 * ButtonUp pair through the pressed flag, so phase 1 reaches the listener only when the button
 * comes up on a key that was pressed. Hover drives the tooltip text.
 */
#include "keys/key_map.h"

#include <charconv>

namespace kb {

template <typename Fn>
bool KeyMap::ForKeys(std::int32_t key_id, Fn fn) {
  bool any = false;
  for (MapKey& k : keys_) {
    if (key_id != kAllKeys && k.id != key_id) continue;
    fn(k);
    any = true;
    if (key_id != kAllKeys) break;
  }
  return any;
}

bool KeyMap::SetKeyText(std::int32_t key_id, std::string_view text) {
  const bool any = ForKeys(key_id, [&](MapKey& k) { k.label = text; });
  // The label may be what the tooltip shows, so the tooltip is recomputed after relabelling.
  RefreshTooltip();
  return any;
}

bool KeyMap::SetKeyMark(std::int32_t key_id, bool on) {
  return ForKeys(key_id, [&](MapKey& k) { k.marked = on; });
}

bool KeyMap::ToggleKeyMark(std::int32_t key_id) {
  return ForKeys(key_id, [](MapKey& k) { k.marked = !k.marked; });
}

std::optional<MapKey> KeyMap::GetKey(std::int32_t key_id) const {
  for (const MapKey& k : keys_)
    if (k.id == key_id) return k;
  return std::nullopt;
}

int KeyMap::HitTest(int x, int y) const {
  for (std::size_t i = 0; i < keys_.size(); ++i)
    if (keys_[i].rect.Contains(x, y)) return static_cast<int>(i);
  return -1;
}

bool KeyMap::ButtonDown(int x, int y, unsigned flags) {
  const int hit = HitTest(x, y);
  if (hit < 0) return false;
  // Copies: the listener may run a dialog that relabels or marks keys.
  const std::int32_t id = keys_[hit].id;
  const std::string name = keys_[hit].name;
  int handled = 0;
  if (listener_) handled = listener_->OnKeyClick(id, name, 0, flags, x, y);
  // A nonzero result from the listener leaves the marks as they are, but the key still becomes
  // pressed.
  if (handled == 0) {
    if (mode_ == KeySelectionMode::Single) {
      for (MapKey& k : keys_) k.marked = false;
      keys_[hit].marked = true;
    } else if (mode_ == KeySelectionMode::Multiple) {
      keys_[hit].marked = !keys_[hit].marked;
    }
  }
  keys_[hit].pressed = true;
  return true;
}

bool KeyMap::ButtonUp(int x, int y, unsigned flags) {
  const int hit = HitTest(x, y);
  // This is read before the loop below clears every pressed flag.
  const bool was_pressed = hit >= 0 && keys_[hit].pressed;
  // The button is up whatever lies under it: a press that ended elsewhere
  // must not turn a later release on its key into a click.
  bool any_pressed = false;
  for (MapKey& k : keys_) {
    any_pressed = any_pressed || k.pressed;
    k.pressed = false;
  }
  // When the pointer is off every key, a repaint is due only if some key was shown pressed.
  if (hit < 0) return any_pressed;
  if (was_pressed && listener_) {
    const std::int32_t id = keys_[hit].id;
    const std::string name = keys_[hit].name;
    listener_->OnKeyClick(id, name, 1, flags, x, y);
  }
  return true;
}

bool KeyMap::PointerMove(int x, int y) {
  for (MapKey& k : keys_) k.hover = k.rect.Contains(x, y);
  RefreshTooltip();
  return true;
}

void KeyMap::RefreshTooltip() {
  const std::string* tip = nullptr;
  for (const MapKey& k : keys_)
    if (k.hover) tip = k.label.empty() ? &k.name : &k.label;
  tooltip_ = tip ? *tip : std::string();
}

bool KeyMap::PointerLeave() {
  for (MapKey& k : keys_) k.hover = false;
  tooltip_.clear();
  return true;
}

KeySelectionMode ParseSelectionMode(std::string_view text) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  int v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
  // Trailing characters are ignored, so "1x" reads as Single. "0x" alone is too short to lose its
  // prefix, so it reads as 0 and gives None.
  if (ec != std::errc{}) return KeySelectionMode::None;
  (void)p;
  if (v == 1) return KeySelectionMode::Single;
  if (v == 2) return KeySelectionMode::Multiple;
  return KeySelectionMode::None;
}

}  // namespace kb
